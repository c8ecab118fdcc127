// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_queue.h"

#include <algorithm>

namespace transcoder {

// Frames circulate between two threads under one mutex: Push queues a filled one and hands back a
// spare, Pop returns the written one to the spares and takes the oldest queued. Wake-ups happen at
// the half mark: with a capacity of 8, a waiting Pop resumes at 5 frames and a waiting Push at 4.
FrameQueue::FrameQueue(std::size_t size) : capacity(std::max<std::size_t>(size, 2)), half(capacity / 2) {}

FramePtr FrameQueue::Push(FramePtr filled) {
    std::unique_lock lock(mutex);
    if (queued.size() >= capacity)
        roomFreed.wait(lock, [this] { return abandoned || queued.size() <= half; });
    if (abandoned)
        return nullptr;
    queued.push_back(std::move(filled));
    // The encoder sleeps until half the queue is ready (or the end).
    if (queued.size() == half + 1)
        framesQueued.notify_one();
    if (spare.empty()) {
        // Allocating needs no lock, so the encoder is not held up by it.
        lock.unlock();
        return MakeFrame();
    }
    FramePtr next = std::move(spare.back());
    spare.pop_back();
    return next;
}

void FrameQueue::Close(std::exception_ptr error) {
    {
        std::lock_guard lock(mutex);
        closed = true;
        failure = std::move(error);
    }
    framesQueued.notify_one();
}

FramePtr FrameQueue::Pop(FramePtr written) {
    std::unique_lock lock(mutex);
    if (written)
        spare.push_back(std::move(written));
    if (queued.empty())
        framesQueued.wait(lock, [this] { return closed || queued.size() > half; });
    // A failure drops frames still queued; after a plain Close they are handed out first.
    if (failure || queued.empty())
        return nullptr;
    FramePtr next = std::move(queued.front());
    queued.pop_front();
    // The decoder sleeps until half the queue is free.
    if (queued.size() == half)
        roomFreed.notify_one();
    return next;
}

void FrameQueue::Abandon() {
    {
        std::lock_guard lock(mutex);
        abandoned = true;
    }
    roomFreed.notify_one();
}

void FrameQueue::RethrowFailure() const {
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace transcoder
