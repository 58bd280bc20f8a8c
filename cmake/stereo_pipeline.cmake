# The stereo matcher's computation shared by tolvane and the library: settings checks, the graph
# of its stages and their ordered output.
add_library(stereo_pipeline STATIC
  pipeline/disparity_range_fault.cpp
  pipeline/finite_fault.cpp
  pipeline/match_settings_fault.cpp
  pipeline/match_stereo_pair.cpp
  pipeline/ordered_output.cpp
  pipeline/radius_fault.cpp
  pipeline/sigma_fault.cpp
  pipeline/smooth_settings_fault.cpp
  pipeline/smoothing_size_fault.cpp
  pipeline/stereo_pair_size_fault.cpp
  pipeline/step_graph.cpp
)
target_link_libraries(stereo_pipeline PUBLIC stereo_fast stereo_algorithms stereo_util)
