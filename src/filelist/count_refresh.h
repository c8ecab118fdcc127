#pragma once
// Holding back the count text while a long list is loaded: nothing is
// painted during the load, so refreshing the status bar for every row only
// costs time. The loader refreshes it once when it is done.

namespace filelist {

class DeferredCountRefresh {
public:
    DeferredCountRefresh();
    ~DeferredCountRefresh();
    DeferredCountRefresh(const DeferredCountRefresh &) = delete;
    DeferredCountRefresh &operator=(const DeferredCountRefresh &) = delete;
};

// True while a DeferredCountRefresh lives.
bool CountRefreshDeferred();

} // namespace filelist
