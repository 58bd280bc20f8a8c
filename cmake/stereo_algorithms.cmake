# The algorithms of disparity estimation, occlusion handling and the weighted median.
