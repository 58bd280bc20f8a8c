// What --help prints after the usage lines, for each program.
#ifndef MAIN_PROGRAM_HELP_H
#define MAIN_PROGRAM_HELP_H

inline constexpr const char* tolvane_help = R"(
Computes a disparity map for each image of a rectified stereo pair, marks the pixels whose two
disparities disagree, fills and smooths them, and writes the disparity and occlusion maps as
8-bit images (TIFF, PNG or JPEG, chosen by the file-name extension).

The parameters come from PARAMETER_FILE, by default tolvane_input.txt in the current
directory: sixteen entries separated by white space, in this order. File names inside it are
taken relative to the current directory.

   1  image 1                         the left image of the pair
   2  image 2                         the right image
   3  min disparity for image 1       smallest disparity searched (integer)
   4  max disparity for image 1       largest disparity searched; image 2 is searched over
                                      [-max, -min]
   5  disparity map for image 1       output, scaled to 0..255 over [min, max]
   6  disparity map for image 2       output, scaled to 0..255 over [-max, -min]
   7  occluded pixel map for image 1  output: 255 consistent, 0 inconsistent
   8  occluded pixel map for image 2  output
   9  radius                          radius of the cost aggregation window (0 or more)
  10  alpha                           weight of the gradient term of the matching cost
  11  truncation (color)              truncation of the colour term
  12  truncation (gradient)           truncation of the gradient term
  13  disparity tolerance             largest accepted |d1 + d2| in the left-right check
  14  radius to smooth occlusions     radius of the weighted-median window (0 or more)
  15  sigma_space                     spatial sigma of the weighted median
  16  sigma_color                     colour sigma of the weighted median

Options:
  --pfm      also write each disparity map's raw disparities beside it, as a float32 PFM
             file named after the map with the extension .pfm
  --kitti    also write each disparity map's raw disparities beside it as a 16-bit PNG
             of |disparity| x 256 (0: unknown), named after the map with _kitti.png
  --middlebury NAME
             write the PFM files (implies --pfm) as disp0NAME.pfm and disp1NAME.pfm in the
             folders of the two disparity maps, and the run's seconds as timeNAME.txt
             beside disp0NAME.pfm
  --subpixel the raw disparities (--pfm, --kitti, --middlebury) with fractions: where a
             pixel keeps its best match, the vertex of the parabola through the matching
             costs beside it; the 8-bit maps stay whole
  --verbose  print each stage's time, the search's speed and the peak memory on standard
             error
  --help     print this help and exit
  --version  print the version and exit
  --         end of the options

Example tolvane_input.txt:
  left.png
  right.png
  0
  32
  out/disp1.png
  out/disp2.png
  out/occ1.png
  out/occ2.png
  4
  0.9
  7
  2
  0
  9
  9
  25.5

Exit status: 0 after a complete run, 1 after a failure it reports, 2 for a bad command line.
)";

inline constexpr const char* quirel_help = R"(
Replaces every pixel of an 8-bit disparity map (gray level = disparity) by its colour-guided
weighted median and writes the smoothed map (TIFF, PNG or JPEG, chosen by the file-name
extension).

The parameters come from PARAMETER_FILE, by default quirel_input.txt in the current directory:
six entries separated by white space, in this order. File names inside it are taken relative
to the current directory.

   1  reference image                 the colour image the map belongs to
   2  disparity map                   the 8-bit map to smooth
   3  radius                          radius of the weighted-median window (0 or more)
   4  sigma_space                     spatial sigma of the weighted median
   5  sigma_color                     colour sigma of the weighted median
   6  smoothed disparity map          output

Options:
  --verbose  print each stage's time and the peak memory on standard error
  --help     print this help and exit
  --version  print the version and exit
  --         end of the options

Example quirel_input.txt:
  left.png
  out/disp1.png
  4
  4
  12
  out/disp1_smoothed.png

Exit status: 0 after a complete run, 1 after a failure it reports, 2 for a bad command line.
)";

#endif  // MAIN_PROGRAM_HELP_H
