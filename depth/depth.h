// Calibration, depth and point clouds: a camera pair's calibration as Middlebury's calib.txt
// gives it, the depth of each pixel of image 1 from its disparity, and the coloured points of
// image 1 in the camera's frame, written as a PLY file.
//
// Pixel (row y, column x) of image 1 with disparity d lies at depth Z = B f / (d + doffs) (B the
// baseline, f the focal length in pixels, doffs the difference of the cameras' principal points
// along x), and at X = (x - cx) Z / f, Y = (y - cy) Z / f. Z, X and Y are in the baseline's units.
#ifndef DEPTH_DEPTH_H
#define DEPTH_DEPTH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The values of a calibration that depth and points need. Middlebury's calib.txt gives them as
// cam0=[f 0 cx; 0 f cy; 0 0 1], baseline=B and doffs=D; ndisp, width and height are 0 where the
// file does not give them.
struct calibration {
  double focal = 0;  // f, in pixels
  double cx = 0, cy = 0;
  double baseline = 0;
  double doffs = 0;
  int ndisp = 0;  // the disparities 0 .. ndisp - 1 cover the scene
  int width = 0, height = 0;
};

// --- Calibration ---
// Reads the text of a calib.txt into *out: lines name=value, empty lines and lines starting with
// '#' ignored, names it does not know ignored; cam0, baseline and doffs must be there. Returns ""
// or, leaving *out alone, the refusal: "<source>: " and what is missing or malformed, naming the
// field ("calib.txt: no baseline", "calib.txt: malformed ndisp=6.5: expected a whole number of 1
// or more").
std::string parse_calibration(const std::string& text, const std::string& source, calibration* out);
// parse_calibration of a file's text, the file's name as the source; a file that cannot be read
// is refused with "cannot read calibration file <name>: <reason>".
std::string read_calibration(const char* filename, calibration* out);
// The refusal of a calibration given value by value (focal length, baseline, doffs, principal
// point), or "": the focal length and the baseline must be finite and above 0, doffs, cx and cy
// finite. Names the faulty value ("focal length must be a finite number above 0 (got -2)").
std::string calibration_fault(const calibration& calib);

// --- Depth ---
// The depth map (width x height float) of a map of float disparities: Z = B f / (d + doffs),
// computed in double as (B * f) / (d + doffs) and rounded to float; +inf where d + doffs <= 0 and
// where d is not finite (an unknown disparity).
void depth_of_disparity(int width, int height, const float* disp_arr, const calibration& calib,
                        float* depth_arr);

// --- Point clouds ---
// Points with one colour each: point k is xyz[3k .. 3k + 2] (x, y, z) coloured rgb[3k .. 3k + 2]
// (red, green, blue).
struct point_cloud {
  std::vector<float> xyz;
  std::vector<std::uint8_t> rgb;
  std::size_t size() const { return xyz.size() / 3; }
};
// The points of image 1 (colours packed R | G << 8 | B << 16 a pixel) with disparities disp_arr:
// one for each pixel whose depth_of_disparity is finite, row 0 first and each row left to right,
// with that pixel's colour. X = ((x - cx) * Z) / f and Y = ((y - cy) * Z) / f are computed in
// double from the same Z and rounded to float. When occ_arr is given, only the pixels whose value
// there is 255 (consistent in the left-right check) are kept.
void point_cloud_of_disparity(int width, int height, const float* disp_arr,
                              const std::uint32_t* rgb_arr, const int* occ_arr,
                              const calibration& calib, point_cloud* out);
// Writes the points as a binary little-endian PLY file: one vertex element of float x, y, z and
// uchar red, green, blue, 15 bytes a point. Throws image_error, naming the file, when it cannot
// be created or written, or when xyz and rgb do not hold 3 values a point each.
void write_point_cloud_into_ply(const char* filename, const point_cloud& points);

#endif  // DEPTH_DEPTH_H
