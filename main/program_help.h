// What --help prints after the usage lines, for each program.
#ifndef MAIN_PROGRAM_HELP_H
#define MAIN_PROGRAM_HELP_H

// parse_command_line prints a program's help with fputs, so a '%' needs no doubling; the raw
// string ends at the first parenthesis followed by a quote, which the text must not contain. The
// defaults in brackets are plain text, to be changed together with the settings they describe, and
// the options with read_pair_option. Worked numbers: a disparity of 12.5 is stored as 3200 in the
// 16-bit PNG (12.5 x 256), and a range of 0 to 32 has image 2 searched from -32 to 0. With B =
// 100, f = 1000, d = 50 and doffs = 0, Z is 2000.
inline constexpr const char* tolvane_help = R"(
Computes a disparity map for each image of a rectified stereo pair, marks the pixels whose two
disparities disagree, fills and smooths them, and writes the disparity and occlusion maps as
8-bit images (TIFF, PNG or JPEG, chosen by the file-name extension).

Given the two images, LEFT first, tolvane writes disp1, disp2, occ1 and occ2 into the output
folder and takes its numbers from these options (defaults in brackets):
  -o, --output DIR             the maps' folder, created when missing [the current one]
  --format tiff|png|jpg        the maps' file type [png]
  --range MIN MAX | auto       image 1's disparities searched [from --calib's ndisp as
                               0 .. ndisp - 1, else auto: estimated from the images and
                               printed before the run]
  --radius N                   cost aggregation window [6]
  --alpha A                    weight of the gradient term [0.99]
  --truncation-color T         truncation of the color term [7]
  --truncation-gradient T      truncation of the gradient term [2]
  --tolerance N                largest accepted |d1 + d2| in the left-right check [0]
  --smoothing-radius N         weighted-median window of the inconsistent pixels [12]
  --sigma-space S              its spatial sigma [12]
  --sigma-color S              its color sigma [25]
  --calib FILE                 a Middlebury calib.txt: focal length, principal point,
                               baseline, doffs and ndisp
  --focal F --baseline B       the same values given directly (F in pixels); with
  [--doffs D] [--principal-point CX CY]   doffs [0] and the principal point [the centre]
  --depth FILE                 with a calibration: image 1's depth as a float32 PFM file,
                               Z = B f / (d + doffs), in the baseline's units
  --ply FILE                   with a calibration: image 1's points as a binary PLY file
  --ply-consistent             only the points that pass the left-right check
The output is that of a parameter file with the same values. When fewer than half of image
1's pixels pass the left-right check, a warning on standard error names the likely causes.

tolvane --dataset DIR [--name NAME] [OPTIONS] runs every scene of a dataset folder with the
options above (those naming one pair's files aside). Middlebury (DIR/SCENE/im0.png, im1.png,
calib.txt): writes SCENE/disp0NAME.pfm and SCENE/timeNAME.txt (the scene's seconds), the
range 0 .. ndisp - 1 unless --range is given. KITTI (DIR/image_2/*_10.png, image_3/*_10.png):
writes disp_0/*_10.png, 16-bit of disparity x 256. One line per scene; a scene that fails is
named on standard error, the others still run, and the status is 1.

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
  11  truncation (color)              truncation of the color term
  12  truncation (gradient)           truncation of the gradient term
  13  disparity tolerance             largest accepted |d1 + d2| in the left-right check
  14  radius to smooth occlusions     radius of the weighted-median window (0 or more)
  15  sigma_space                     spatial sigma of the weighted median
  16  sigma_color                     color sigma of the weighted median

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
  -h, --help print this help and exit
  --version  print the version and exit
  --         end of the options

Examples:
  tolvane left.png right.png -o out
  tolvane --calib calib.txt --depth depth.pfm --ply points.ply im0.png im1.png -o out
  tolvane --dataset trainingQ --name Mine && ravlin --dataset trainingQ --name Mine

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

A STEREO_THREADS that is not a positive integer is named in a warning on standard error.
Exit status: 0 after a complete run, 1 after a failure it reports (a textureless pair whose
range cannot be estimated, a calibration missing or malformed), 2 for a bad command line (an
unknown option, a value missing, not a number or out of range).
)";

// Covers the program without map options, so the text must follow the branches of read_pair_option
// that come before its early return: -o, --radius and the two sigmas. "Required" for -o holds for
// the two-image form, where pair_fault_status refuses an empty output; with a parameter file the
// sixth entry names it. Those four options need both IMAGE and MAP on the command line and are
// refused beside a parameter file. The opening line break of the raw string prints as an empty
// line between usage and text.
inline constexpr const char* quirel_help = R"(
Replaces every pixel of an 8-bit disparity map (gray level = disparity) by its color-guided
weighted median and writes the smoothed map (TIFF, PNG or JPEG, chosen by the file-name
extension).

Given IMAGE and MAP, quirel writes the smoothed map to OUT (its folder created when missing)
and takes its numbers from these options (defaults in brackets):
  -o, --output OUT             the smoothed map (required)
  --radius N                   weighted-median window [4]
  --sigma-space S              spatial sigma [4]
  --sigma-color S              color sigma [12]
The output is that of a parameter file with the same values.

The parameters come from PARAMETER_FILE, by default quirel_input.txt in the current directory:
six entries separated by white space, in this order. File names inside it are taken relative
to the current directory.

   1  reference image                 the color image the map belongs to
   2  disparity map                   the 8-bit map to smooth
   3  radius                          radius of the weighted-median window (0 or more)
   4  sigma_space                     spatial sigma of the weighted median
   5  sigma_color                     color sigma of the weighted median
   6  smoothed disparity map          output

Options:
  --verbose  print each stage's time and the peak memory on standard error
  -h, --help print this help and exit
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
