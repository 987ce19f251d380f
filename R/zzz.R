.onLoad <- function(libname, pkgname) {
  s3_register("ggplot2::autoplot", "quintarel")
  s3_register("ggplot2::autoplot", "roll_pcr")
  s3_register("generics::tidy", "quintarel")
  s3_register("generics::tidy", "roll_pcr")
  s3_register("generics::glance", "quintarel")
  s3_register("generics::glance", "roll_pcr")
  s3_register("generics::augment", "roll_pcr")
  invisible()
}

# The tidy evaluation pronoun in the aes() calls of the autoplot methods.
utils::globalVariables(".data")

# Registers a method for a generic of a package that is only suggested: now
# if that package's namespace is loaded, and otherwise whenever it is loaded
# later (a hook on its load event), so that the suggestion never becomes an
# import and loading this package never loads it.
s3_register <- function(generic, class, method = NULL) {
  stopifnot(is.character(generic), length(generic) == 1,
            is.character(class), length(class) == 1)
  pieces <- strsplit(generic, "::", fixed = TRUE)[[1]]
  stopifnot(length(pieces) == 2)
  package <- pieces[[1]]
  generic <- pieces[[2]]
  # The method is looked up when the hook runs, in this package's namespace,
  # so that a reinstalled package registers its current version.
  home <- topenv(parent.frame())
  register <- function(...) {
    fn <- method %||% get(paste0(generic, ".", class), envir = home)
    envir <- asNamespace(package)
    if (exists(generic, envir = envir, inherits = FALSE))
      registerS3method(generic, class, fn, envir = envir)
  }
  setHook(packageEvent(package, "onLoad"), register)
  if (isNamespaceLoaded(package)) register()
  invisible()
}
