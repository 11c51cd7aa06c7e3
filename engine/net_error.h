// The engine's load-error numbers, negative as the program's error pages and
// policies speak them, and the mapping from WebKit's error domains.
#pragma once

namespace engine {

enum NetError : int {
  // The load itself.
  kNetErrFailed = -2,
  kNetErrAborted = -3,  // cancelled, or turned into a download
  kNetErrFileNotFound = -6,
  kNetErrTimedOut = -7,
  kNetErrAccessDenied = -10,

  // The connection.
  kNetErrConnectionRefused = -102,
  kNetErrNameNotResolved = -105,
  kNetErrInternetDisconnected = -106,
  kNetErrAddressUnreachable = -109,

  // What the address asks for.
  kNetErrCertInvalid = -207,
  kNetErrUnknownUrlScheme = -302,  // another program's protocol (mailto:, ...)
  kNetErrUnsafePort = -312,
};

// Maps a WebKit or GIO load error (domain name and code) to a NetError.
NetError NetErrorCode(const char* domain, int code);

}  // namespace engine
