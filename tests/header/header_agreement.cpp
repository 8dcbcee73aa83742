// The public header repeats TIMB's types under its own names; they must be
// the host interface's types exactly: the same sizes and field offsets, the
// same procedure types with the same calling convention (on 32-bit Windows a
// __stdcall procedure is a type of its own), and its exports must be the
// add-on's own declarations over those types. Builds with no standard
// library beyond <stddef.h> and <stdint.h>, so that it also compiles for the
// Microsoft targets.
#include <stddef.h>

#include "host/timb_host.h"
#include "plugin/plugin.h"

// The add-on's declarations, before the public header's same names are
// moved aside so that both can be seen.
using AddOnCreateFile = decltype(&TIMB_FLV_StreamCreateFile);
using AddOnCreateUrl = decltype(&TIMB_FLV_StreamCreateURL);
using AddOnCreateFileUser = decltype(&TIMB_FLV_StreamCreateFileUser);
using AddOnPlugin = decltype(&TIMBplugin);
#define TIMB_FLV_StreamCreateFile PublicCreateFile
#define TIMB_FLV_StreamCreateURL PublicCreateUrl
#define TIMB_FLV_StreamCreateFileUser PublicCreateFileUser
#define TIMBplugin PublicPlugin
#include "include/timb_flv.h"

namespace {

template <typename A, typename B>
struct Same {
    enum { value = 0 };
};
template <typename A>
struct Same<A, A> {
    enum { value = 1 };
};

#define SAME_TYPE(ours, hosts) static_assert(Same<ours, hosts>::value, #ours " is " #hosts)
#define SAME_FIELD(ours, hosts, field)                                                                   \
    static_assert(Same<decltype(ours::field), decltype(hosts::field)>::value, #ours "::" #field " type"); \
    static_assert(offsetof(ours, field) == offsetof(hosts, field), #ours "::" #field " offset")
#define SAME_SIZE(ours, hosts) static_assert(sizeof(ours) == sizeof(hosts), #ours " size")

SAME_TYPE(TimbFlvSource, HostFile);
SAME_TYPE(TimbFlvStream, HostStream);
SAME_TYPE(TimbFlvBool, Bool32);
SAME_TYPE(TimbFlvDownloadProc, DownloadProc);
SAME_TYPE(TimbFlvStreamCreateProc, StreamCreateProc);

SAME_SIZE(TimbFlvFileProcs, FileProcTable);
SAME_FIELD(TimbFlvFileProcs, FileProcTable, close);
SAME_FIELD(TimbFlvFileProcs, FileProcTable, length);
SAME_FIELD(TimbFlvFileProcs, FileProcTable, read);
SAME_FIELD(TimbFlvFileProcs, FileProcTable, seek);

SAME_SIZE(TimbFlvPluginFormat, PluginFormat);
SAME_FIELD(TimbFlvPluginFormat, PluginFormat, type);
SAME_FIELD(TimbFlvPluginFormat, PluginFormat, name);
SAME_FIELD(TimbFlvPluginFormat, PluginFormat, filter);

SAME_SIZE(TimbFlvPluginInfo, PluginInfo);
SAME_FIELD(TimbFlvPluginInfo, PluginInfo, version);
SAME_FIELD(TimbFlvPluginInfo, PluginInfo, formatCount);
static_assert(offsetof(TimbFlvPluginInfo, formats) == offsetof(PluginInfo, formats), "formats offset");
static_assert(sizeof(*((TimbFlvPluginInfo *)0)->formats) == sizeof(PluginFormat), "formats element");

// The exports: the add-on's over the host's types, the public header's over
// its own, both with the host's calling convention.
SAME_TYPE(AddOnCreateFile, HostStream(TIMBAPI *)(Bool32, const void *, uint64_t, uint64_t, uint32_t));
SAME_TYPE(decltype(&PublicCreateFile),
          TimbFlvStream(TIMBAPI *)(TimbFlvBool, const void *, uint64_t, uint64_t, uint32_t));
SAME_TYPE(AddOnCreateUrl, HostStream(TIMBAPI *)(const char *, uint32_t, uint32_t, DownloadProc, void *));
SAME_TYPE(decltype(&PublicCreateUrl),
          TimbFlvStream(TIMBAPI *)(const char *, uint32_t, uint32_t, TimbFlvDownloadProc, void *));
SAME_TYPE(AddOnCreateFileUser, HostStream(TIMBAPI *)(uint32_t, uint32_t, const FileProcTable *, void *));
SAME_TYPE(decltype(&PublicCreateFileUser),
          TimbFlvStream(TIMBAPI *)(uint32_t, uint32_t, const TimbFlvFileProcs *, void *));
SAME_TYPE(AddOnPlugin, const void *(TIMBAPI *)(uint32_t));
SAME_TYPE(decltype(&PublicPlugin), const void *(TIMBAPI *)(uint32_t));

static_assert(TIMB_FLV_PLUGIN_INFO == PLUGIN_QUERY_INFO, "plugin query for the format record");
static_assert(TIMB_FLV_PLUGIN_CREATE == PLUGIN_QUERY_CREATE, "plugin query for the create procedure");
static_assert(TIMB_FLV_STREAM_TYPE == FLV_STREAM_TYPE, "stream type code of the format record");
static_assert(TIMB_FLV_TIMB_VERSION == PLUGIN_HOST_VERSION, "TIMB version of the format record");
static_assert(TIMB_FLV_TIMB_VERSION >> 16 == REQUIRED_HOST_VERSION, "TIMB version the add-on loads beside");

// The header's version is the project's, set once in CMakeLists.txt.
#ifdef EXPECTED_VERSION_MAJOR
constexpr bool SameText(const char *a, const char *b) { return *a == *b && (*a == '\0' || SameText(a + 1, b + 1)); }
static_assert(TIMB_FLV_VERSION_MAJOR == EXPECTED_VERSION_MAJOR, "header's major version");
static_assert(TIMB_FLV_VERSION_MINOR == EXPECTED_VERSION_MINOR, "header's minor version");
static_assert(TIMB_FLV_VERSION_PATCH == EXPECTED_VERSION_PATCH, "header's patch version");
static_assert(SameText(TIMB_FLV_VERSION_STRING, EXPECTED_VERSION), "header's version string");
#endif

} // namespace
