# Fast, threaded paths of the disparity search and the weighted median, bit-exact to the plain functions.
