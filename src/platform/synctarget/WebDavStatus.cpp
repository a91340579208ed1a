// What a WebDAV server's refusal says, read from its HTTP status. Kept apart
// from the transfer code so that readers of the target's answers can use it
// without libcurl.
#include "WebDavSyncTarget.h"

namespace kovi::platform {

namespace {
// The server's refusals carry its HTTP status as their code.
bool isStatus(const Error& error, int one, int other)
{
    return error.domain == QLatin1String(errorDomain(WebDavError{})) && (error.code == one || error.code == other);
}
} // namespace

bool isSignInRefused(const Error& error) { return isStatus(error, 401, 403); }
bool isNothingAtAddress(const Error& error) { return isStatus(error, 404, 405); }
bool isServerFull(const Error& error) { return isStatus(error, 507, 413); }

} // namespace kovi::platform
