// Streams: a byte stream read through the FileProcTable it was created with.
// The host keeps a copy of the table; every procedure runs without the lock.
// A call counts as in flight on its stream while its procedure runs; a free
// first turns new calls away, then waits for those in flight, and only then
// runs the close procedure, so no procedure runs into a closing stream.
#include <algorithm>

#include "standin/standin_state.h"

namespace standin {

namespace {

thread_local bool refuseNextStream = false;

// Under the lock: the stream, or null after counting a bad handle. A stream
// whose free has begun is no longer open.
Stream *FindOpenStream(State &host, HostStream handle) {
    auto found = host.streams.find(handle);
    if (found == host.streams.end() || found->second.freeing) {
        NoteBadHandle(host);
        return nullptr;
    }
    return &found->second;
}

// A copy of the stream's procedures and user value, or false after counting
// a bad handle.
bool FindStream(HostStream handle, Stream *stream) {
    State &host = Host();
    std::lock_guard<std::mutex> guard(host.lock);
    Stream *found = FindOpenStream(host, handle);
    if (found == nullptr)
        return false;
    *stream = *found;
    return true;
}

// Runs `call` with a copy of the stream, counted as in flight meanwhile, and
// keeps the position the call leaves in the copy; false, and `call` not run,
// when the stream is not open.
template <typename Call> bool CallStream(HostStream handle, Call call) {
    State &host = Host();
    Stream stream;
    {
        std::lock_guard<std::mutex> guard(host.lock);
        Stream *found = FindOpenStream(host, handle);
        if (found == nullptr)
            return false;
        found->callsInFlight++;
        stream = *found;
    }
    call(stream);
    std::lock_guard<std::mutex> guard(host.lock);
    // Still there: a free waits for this call before it forgets the stream.
    Stream &after = host.streams.at(handle);
    after.position = stream.position;
    if (--after.callsInFlight == 0 && after.freeing)
        host.streamsChanged.notify_all();
    return true;
}

bool CallsInFlight(State &host, const std::vector<HostStream> &handles) {
    return std::any_of(handles.begin(), handles.end(),
                       [&](HostStream handle) { return host.streams.at(handle).callsInFlight != 0; });
}

void CloseStream(const Stream &stream) {
    if (stream.procs.close != nullptr)
        stream.procs.close(stream.user);
}

// Frees streams already marked as being freed: waits until none has a call in
// flight, runs each close procedure without the lock, then forgets them.
void FreeMarkedStreams(const std::vector<HostStream> &handles) {
    State &host = Host();
    std::unique_lock<std::mutex> guard(host.lock);
    host.streamsChanged.wait(guard, [&] { return !CallsInFlight(host, handles); });
    std::vector<Stream> closing;
    for (HostStream handle : handles)
        closing.push_back(host.streams.at(handle));
    guard.unlock();
    for (const Stream &stream : closing)
        CloseStream(stream);
    guard.lock();
    for (HostStream handle : handles)
        host.streams.erase(handle);
    host.streamsChanged.notify_all();
}

bool FreeingStreamOf(State &host, uint32_t plugin) {
    return std::any_of(host.streams.begin(), host.streams.end(), [&](const std::pair<const HostStream, Stream> &at) {
        return at.second.plugin == plugin && at.second.freeing;
    });
}

} // namespace

// Frees the plugin's open streams, and waits too for those another thread is
// freeing: their close procedures live in the library about to go.
void FreeStreamsOfPlugin(uint32_t plugin) {
    State &host = Host();
    std::vector<HostStream> marked;
    {
        std::lock_guard<std::mutex> guard(host.lock);
        for (auto &at : host.streams) {
            if (at.second.plugin == plugin && !at.second.freeing) {
                at.second.freeing = true;
                marked.push_back(at.first);
            }
        }
    }
    FreeMarkedStreams(marked);
    std::unique_lock<std::mutex> guard(host.lock);
    host.streamsChanged.wait(guard, [&] { return !FreeingStreamOf(host, plugin); });
}

void MarkStreamPlugin(HostStream stream, uint32_t plugin) {
    State &host = Host();
    std::lock_guard<std::mutex> guard(host.lock);
    auto found = host.streams.find(stream);
    if (found != host.streams.end())
        found->second.plugin = plugin;
}

} // namespace standin

using namespace standin;

extern "C" {

// A table without read or length procedures is no stream.
TIMB_STANDIN_API HostStream TIMBAPI TIMB_StreamCreateFileUser(uint32_t system, uint32_t flags,
                                                              const FileProcTable *procs, void *user) {
    bool refuse = refuseNextStream;
    refuseNextStream = false;
    if (refuse || procs == nullptr || procs->read == nullptr || procs->length == nullptr) {
        SetErrorCode(TIMB_STANDIN_ERROR_STREAM);
        return 0;
    }
    Stream stream = {*procs, user, system, flags, 0, 0, 0, false, 0};
    State &host = Host();
    std::lock_guard<std::mutex> guard(host.lock);
    HostStream handle = host.nextStream++;
    host.streams.emplace(handle, stream);
    return handle;
}

void TimbRefuseNextStream(void) { refuseNextStream = true; }

// Asks the read procedure for no more than is left before the length, so
// the end answers 0 whatever the procedure answers past it.
uint32_t TimbStreamRead(HostStream handle, void *buffer, uint32_t length) {
    uint32_t delivered = 0;
    CallStream(handle, [&](Stream &stream) {
        uint64_t end = stream.procs.length(stream.user);
        uint64_t left = end > stream.position ? end - stream.position : 0;
        uint32_t want = (uint32_t)std::min<uint64_t>(length, left);
        if (want != 0)
            delivered = std::min(stream.procs.read(buffer, want, stream.user), want);
        stream.position += delivered;
    });
    return delivered;
}

uint32_t TimbStreamReadRaw(HostStream handle, void *buffer, uint32_t length) {
    uint32_t delivered = 0;
    CallStream(handle, [&](Stream &stream) {
        delivered = stream.procs.read(buffer, length, stream.user);
        stream.position += delivered;
    });
    return delivered;
}

Bool32 TimbStreamSeek(HostStream handle, uint64_t offset) {
    Bool32 moved = 0;
    CallStream(handle, [&](Stream &stream) {
        if (stream.procs.seek != nullptr)
            moved = stream.procs.seek(offset, stream.user);
        if (moved)
            stream.position = offset;
    });
    return moved;
}

uint64_t TimbStreamLength(HostStream handle) {
    uint64_t length = 0;
    CallStream(handle, [&](Stream &stream) { length = stream.procs.length(stream.user); });
    return length;
}

Bool32 TimbStreamFree(HostStream handle) {
    {
        State &host = Host();
        std::lock_guard<std::mutex> guard(host.lock);
        Stream *stream = FindOpenStream(host, handle);
        if (stream == nullptr)
            return 0;
        stream->freeing = true; // from now on new calls are turned away
    }
    FreeMarkedStreams({handle});
    return 1;
}

uint32_t TimbStreamFlags(HostStream handle) {
    Stream stream;
    return FindStream(handle, &stream) ? stream.flags : 0;
}

HostFile TimbStreamSource(HostStream handle) {
    Stream stream;
    return FindStream(handle, &stream) ? stream.source : 0;
}

uint32_t TimbOpenStreamCount(void) {
    State &host = Host();
    std::lock_guard<std::mutex> guard(host.lock);
    return (uint32_t)host.streams.size();
}

} // extern "C"
