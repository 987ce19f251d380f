# The package's error conditions. Argument mistakes, found in R or by the
# routines' checks, are errors of class "quintarel_argument_error" (then
# "quintarel_error") whose field `argument` names the argument, so that
# callers can tell a wrong call from a failed computation. The routines build
# their conditions through argument_condition() too: the classes are written
# here only.

# The condition for a mistake in `argument`, raised by `call`.
argument_condition <- function(message, call, argument) {
  structure(class = c("quintarel_argument_error", "quintarel_error",
                      "error", "condition"),
            list(message = message, call = call, argument = argument))
}

# The condition for an allocation of `bytes` (NA: of unknown size) that
# failed in the library, raised by `call`.
memory_condition <- function(bytes, call) {
  amount <- if (is.na(bytes)) "an allocation"
            else sprintf("an allocation of %s", format_bytes(bytes))
  message <- paste0(
    "out of memory: ", amount, " failed; 'n_comps' (the leading ",
    "components only) or 'chunks' (the rows in parts) need less memory")
  structure(class = c("quintarel_memory_error", "quintarel_error",
                      "error", "condition"),
            list(message = message, call = call,
                 bytes = if (is.na(bytes)) NA_real_ else bytes))
}

# A number of bytes as R's object.size() formats it, in the largest unit
# that keeps it at or above 1 (B, KB, MB, GB, TB, binary multiples).
format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB", "PB")
  e <- max(0, min(length(units) - 1, floor(log(max(bytes, 1), 1024))))
  if (e == 0) return(sprintf("%.0f bytes", bytes))
  sprintf("%.1f %s", bytes / 1024^e, units[e + 1])
}

# Raises the argument error of `argument`. With further arguments `message`
# is a sprintf() format. `call` defaults to the call of the function that
# calls stop_argument(), which is the user's call when that function is the
# one the user called.
stop_argument <- function(argument, message, ...,
                          call = sys.call(sys.parent())) {
  if (...length()) message <- sprintf(message, ...)
  stop(argument_condition(message, call, argument))
}

# Raises an error of class "quintarel_error" that is not about one argument
# (a result without the data a method needs, nothing to plot).
stop_quintarel <- function(message, ..., call = sys.call(sys.parent())) {
  if (...length()) message <- sprintf(message, ...)
  stop(structure(class = c("quintarel_error", "error", "condition"),
                 list(message = message, call = call)))
}

# Evaluates a routine's .Call `expr` for the wrapper whose user's call is
# `call`, which the routine's errors and warnings name: evaluated here, the
# nearest closure of the .Call is this function, not the wrapper. With
# `online` left at its default, which means "where the weights allow it",
# weights that do not allow it compute every window from its rows without a
# word; an explicit online = TRUE keeps the warning.
call_routine <- function(expr, call, online_default = FALSE) {
  withCallingHandlers(expr,
    warning = function(w) {
      if (online_default && grepl("'online' is only supported",
                                  conditionMessage(w), fixed = TRUE))
        invokeRestart("muffleWarning")
      if (!identical(conditionCall(w), call)) {
        w$call <- call
        warning(w)
        invokeRestart("muffleWarning")
      }
    },
    error = function(e) {
      if (!identical(conditionCall(e), call)) {
        e$call <- call
        stop(e)
      }
    })
}
