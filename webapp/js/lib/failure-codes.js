// The codes a failed query carries (QueryError.code). The host's codes have
// the values of query/failure_code.h; change both together. The page-only
// codes are negative values the host never sends.

// The host's router: a query nobody took, or one it cancelled.
export const CANCELLED = -1;
// The bus, the device or the stored data could not do what was asked; the
// text says why.
export const CONNECTION_FAILURE = 0;
// The request's arguments are malformed or refused.
export const INVALID_ARGUMENT = 1;
// A setting could not be stored (the settings file cannot be written).
export const STORAGE_FAILURE = 2;
// The host's handler is not in a state to take the request.
export const HANDLER_STATE = 5;

// Page only: the page itself withdrew the query (AbortSignal).
export const ABORTED = -2;
// Page only: the page runs outside the program, or the bridge refused the call.
export const NO_BRIDGE = -3;
// Page only: the host answered, but not with the JSON the page expects.
export const UNREADABLE_ANSWER = -4;
