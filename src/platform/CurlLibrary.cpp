// The libcurl functions Kovi calls, over libcurl loaded on first use rather
// than with the program: libcurl and the libraries it brings (TLS, LDAP,
// SSH, IDN: about twenty) would otherwise be loaded, and their symbols bound,
// before the first window, which needs none of them. Callers include
// <curl/curl.h> and call libcurl as usual. These definitions are hidden
// (never exported), so nothing else loaded in the process binds to them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "Log.h"

#include <cstdarg>
#include <dlfcn.h>

namespace {

struct Curl {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) init = nullptr;
    decltype(&::curl_easy_setopt) setopt = nullptr;
    decltype(&::curl_easy_perform) perform = nullptr;
    decltype(&::curl_easy_cleanup) cleanup = nullptr;
    decltype(&::curl_easy_getinfo) getinfo = nullptr;
    decltype(&::curl_easy_reset) reset = nullptr;
    decltype(&::curl_easy_strerror) strerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;

    bool loaded() const { return init != nullptr; }
};

template <typename Function>
bool resolve(void* library, const char* name, Function& out)
{
    out = reinterpret_cast<Function>(dlsym(library, name));
    return out != nullptr;
}

Curl load()
{
    // The run-time library of the libcurl4 package, whose ABI the headers describe.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        KOVI_LOG_WARN("web") << "cannot load libcurl:" << dlerror();
        return {};
    }
    Curl curl;
    const bool complete = resolve(library, "curl_global_init", curl.globalInit)
                          && resolve(library, "curl_easy_setopt", curl.setopt)
                          && resolve(library, "curl_easy_perform", curl.perform)
                          && resolve(library, "curl_easy_cleanup", curl.cleanup)
                          && resolve(library, "curl_easy_getinfo", curl.getinfo)
                          && resolve(library, "curl_easy_reset", curl.reset)
                          && resolve(library, "curl_easy_strerror", curl.strerror)
                          && resolve(library, "curl_slist_append", curl.slistAppend)
                          && resolve(library, "curl_slist_free_all", curl.slistFreeAll)
                          && resolve(library, "curl_easy_init", curl.init);
    if (!complete) {
        KOVI_LOG_WARN("web") << "libcurl lacks a function Kovi needs:" << dlerror();
        return {};
    }
    return curl;
}

const Curl& curl()
{
    static const Curl loaded = load();
    return loaded;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    return curl().loaded() ? curl().globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init()
{
    return curl().loaded() ? curl().init() : nullptr;
}

// The one argument after the option is read as the type its number names,
// as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    if (!curl().loaded())
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl().setopt(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = curl().setopt(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = curl().setopt(handle, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = curl().setopt(handle, option, va_arg(args, curl_off_t));
    else
        result = curl().setopt(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* handle)
{
    return curl().loaded() ? curl().perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle)
{
    if (curl().loaded())
        curl().cleanup(handle);
}

// Every piece of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    if (!curl().loaded())
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return curl().getinfo(handle, info, out);
}

void curl_easy_reset(CURL* handle)
{
    if (curl().loaded())
        curl().reset(handle);
}

const char* curl_easy_strerror(CURLcode code)
{
    return curl().loaded() ? curl().strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return curl().loaded() ? curl().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (curl().loaded())
        curl().slistFreeAll(list);
}

} // extern "C"
