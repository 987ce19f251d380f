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
