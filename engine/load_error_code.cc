// WebKit reports load errors as GError domains and codes; the program's
// policy speaks the engine's negative net-error numbers.
#include <cstring>

#include "engine/net_error.h"

namespace engine {
namespace {

bool Is(const char* domain, const char* name) { return domain && std::strcmp(domain, name) == 0; }

}  // namespace

NetError NetErrorCode(const char* domain, int code) {
  if (Is(domain, "WebKitNetworkError")) {
    switch (code) {
      case 302:
        return kNetErrAborted;  // cancelled
      case 301:
        return kNetErrUnknownUrlScheme;  // unknown protocol
      case 303:
        return kNetErrFileNotFound;
      default:
        return kNetErrFailed;
    }
  }
  if (Is(domain, "WebKitPolicyError")) {
    switch (code) {
      case 100:
        return kNetErrAborted;  // cannot show MIME type: a download
      case 101:
        return kNetErrUnknownUrlScheme;  // cannot show URI
      case 102:
        return kNetErrAborted;  // interrupted by policy change
      case 103:
        return kNetErrUnsafePort;
      default:
        return kNetErrFailed;
    }
  }
  if (Is(domain, "g-resolver-error-quark")) return kNetErrNameNotResolved;
  if (Is(domain, "g-tls-error-quark")) return kNetErrCertInvalid;
  if (Is(domain, "g-io-error-quark")) {
    switch (code) {
      case 1:
        return kNetErrFileNotFound;  // G_IO_ERROR_NOT_FOUND
      case 14:
        return kNetErrAccessDenied;  // G_IO_ERROR_PERMISSION_DENIED
      case 19:
        return kNetErrAborted;  // G_IO_ERROR_CANCELLED
      case 24:
        return kNetErrTimedOut;  // G_IO_ERROR_TIMED_OUT
      case 38:
        return kNetErrInternetDisconnected;  // G_IO_ERROR_NETWORK_UNREACHABLE
      case 37:
        return kNetErrAddressUnreachable;  // G_IO_ERROR_HOST_UNREACHABLE
      case 39:
        return kNetErrConnectionRefused;  // G_IO_ERROR_CONNECTION_REFUSED
      default:
        return kNetErrFailed;
    }
  }
  return kNetErrFailed;
}

}  // namespace engine
