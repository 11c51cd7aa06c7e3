// The engine's load-error numbers, negative as the program's error pages and
// policies speak them, and the mapping from WebKit's error domains.
#pragma once

namespace engine {

enum NetError : int {
  kNetErrFailed = -2,
  kNetErrAborted = -3,
  kNetErrFileNotFound = -6,
  kNetErrTimedOut = -7,
  kNetErrAccessDenied = -10,
  kNetErrConnectionRefused = -102,
  kNetErrNameNotResolved = -105,
  kNetErrInternetDisconnected = -106,
  kNetErrAddressUnreachable = -109,
  kNetErrCertInvalid = -207,
  kNetErrUnknownUrlScheme = -302,
  kNetErrUnsafePort = -312,
};

// Maps a WebKit or GIO load error (domain name and code) to a NetError.
NetError NetErrorCode(const char* domain, int code);

}  // namespace engine
