# The Python module's Debian package, python3-staircase (the `python` component), included by
# cmake/package.cmake where the module is built. Its dependencies: the C and C++ runtimes from
# the module itself (dpkg-shlibdeps), the Python version its name carries, and NumPy, whose
# arrays the pieces hand out; Dask for staircase.dask is recommended.
list(APPEND CPACK_COMPONENTS_ALL python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-staircase)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
list(GET STAIRCASE_PYTHON_VERSIONS 0 staircase_python_this)
list(GET STAIRCASE_PYTHON_VERSIONS 1 staircase_python_next)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${staircase_python_this}~), python3 (<< ${staircase_python_next}), python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-dask, python3-distributed")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "staircase scan from Python, and on Dask clusters
The Python module staircase: the count of the staircase program over NumPy
arrays of int64 (in place, without a copy) and over whole input texts in
memory or in files, exactly as the program counts them; summaries of stretches
of values and of blocks of text that join exactly and pickle; and
staircase.dask, which counts dask arrays and text files spread over a cluster,
each block summarised on a worker and the summaries joined in a tree.")
