// WebKit reports load errors as GError domains and codes; the program's
// policy speaks the engine's negative net-error numbers.
#include <cstring>

namespace engine {
namespace {
constexpr int kErrFailed = -2;
constexpr int kErrAborted = -3;
constexpr int kErrFileNotFound = -6;
constexpr int kErrTimedOut = -7;
constexpr int kErrAccessDenied = -10;
constexpr int kErrConnectionRefused = -102;
constexpr int kErrNameNotResolved = -105;
constexpr int kErrInternetDisconnected = -106;
constexpr int kErrAddressUnreachable = -109;
constexpr int kErrCertInvalid = -207;
constexpr int kErrUnsafePort = -312;
constexpr int kErrUnknownUrlScheme = -302;

bool Is(const char* domain, const char* name) { return domain && std::strcmp(domain, name) == 0; }
}  // namespace

int NetErrorCode(const char* domain, int code) {
  if (Is(domain, "WebKitNetworkError")) {
    switch (code) {
      case 302: return kErrAborted;           // cancelled
      case 301: return kErrUnknownUrlScheme;  // unknown protocol
      case 303: return kErrFileNotFound;
      default: return kErrFailed;
    }
  }
  if (Is(domain, "WebKitPolicyError")) {
    switch (code) {
      case 100: return kErrAborted;           // cannot show MIME type: a download
      case 101: return kErrUnknownUrlScheme;  // cannot show URI
      case 102: return kErrAborted;           // interrupted by policy change
      case 103: return kErrUnsafePort;
      default: return kErrFailed;
    }
  }
  if (Is(domain, "g-resolver-error-quark")) return kErrNameNotResolved;
  if (Is(domain, "g-tls-error-quark")) return kErrCertInvalid;
  if (Is(domain, "g-io-error-quark")) {
    switch (code) {
      case 1: return kErrFileNotFound;         // G_IO_ERROR_NOT_FOUND
      case 14: return kErrAccessDenied;        // G_IO_ERROR_PERMISSION_DENIED
      case 19: return kErrAborted;             // G_IO_ERROR_CANCELLED
      case 24: return kErrTimedOut;            // G_IO_ERROR_TIMED_OUT
      case 38: return kErrInternetDisconnected;  // G_IO_ERROR_NETWORK_UNREACHABLE
      case 37: return kErrAddressUnreachable;  // G_IO_ERROR_HOST_UNREACHABLE
      case 39: return kErrConnectionRefused;   // G_IO_ERROR_CONNECTION_REFUSED
      default: return kErrFailed;
    }
  }
  return kErrFailed;
}

}  // namespace engine
