// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bounded hand-over between the pipeline's two threads: the decoding
// thread fills frames for the sink, the encoding thread writes them. A full
// queue holds the decoder back, so memory stays at a few frames whatever the
// length; the frames go round, each written frame coming back to be filled.
//
// Either side may stop the other: the decoder by closing the queue (at the
// end of the input, or with its failure), the encoder by abandoning it.
// Each side sleeps until the other has moved half the queue, not one frame,
// so a thread that waits is woken a few times a second, not for every
// 20 ms frame.

#include "av_util.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace transcoder {

class FrameQueue {
public:
    explicit FrameQueue(std::size_t capacity);

    // Decoding side. Queues a filled frame, waiting while the queue is full,
    // and answers an empty frame to fill next (a written one when there is
    // one, else a fresh one); nullptr once the queue was abandoned.
    FramePtr Push(FramePtr filled);
    // No more frames; error (when set) is the decoding side's failure.
    void Close(std::exception_ptr error = nullptr);

    // Encoding side. Takes back a written frame (nullptr for none) and
    // answers the next one to write, waiting while the queue is empty;
    // nullptr at the end or once the decoding side failed.
    FramePtr Pop(FramePtr written);
    // The encoder has stopped: Push answers nullptr from now on.
    void Abandon();

    // The decoding side's failure, if any; call once both sides are done.
    void RethrowFailure() const;

private:
    const std::size_t capacity;
    const std::size_t half;
    std::mutex mutex;
    std::condition_variable roomFreed;
    std::condition_variable framesQueued;
    std::deque<FramePtr> queued;
    std::vector<FramePtr> spare;
    bool closed = false;
    bool abandoned = false;
    std::exception_ptr failure;
};

} // namespace transcoder
