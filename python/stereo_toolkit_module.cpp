// The Python module stereo_toolkit: the library's calls (include/stereo_toolkit/stereo.h) on NumPy
// arrays, computing without the global interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stereo_toolkit/stereo.h"

namespace py = pybind11;

namespace {

const char* const kModuleDoc = R"doc(Stereo matching and disparity smoothing on NumPy arrays.

The calls of the stereo toolkit's programs, on images in memory: match() is
what tolvane computes, smooth() what quirel computes, with the same parameters
and the same results bit for bit.

Images are H x W x 3 arrays of uint8 (red, green, blue); disparity maps are
H x W arrays of int32; occlusion maps and levels are H x W arrays of uint8.
An array of another integer or floating-point type is converted when every
value survives the conversion, and refused with ValueError otherwise; any
array-like (a list, a non-contiguous view) is taken the same way. Refused
parameters and sizes raise ValueError with the message the programs print,
an image file that cannot be read OSError. The calls release the global
interpreter lock while they compute, so threads can match pairs side by side.

    import stereo_toolkit as st
    left, right = st.load_rgb("left.png"), st.load_rgb("right.png")
    r = st.match(left, right, min_disparity=0, max_disparity=32)
    smoothed = st.smooth(left, r.left_disparity, min_disparity=0, max_disparity=32)
    levels = st.normalize(smoothed, 0, 32)  # the 8-bit map tolvane writes
)doc";

// str(object), for messages.
std::string text_of(py::handle object) { return py::str(object).cast<std::string>(); }

// The name of T's NumPy type, for messages.
template <typename T>
std::string dtype_name() {
  return text_of(py::dtype::of<T>());
}

// obj as a C-contiguous NumPy array of T. An array of another boolean, integer or
// floating-point type is converted when every value is a whole number within T's range, so that
// no value changes; anything else is refused with ValueError naming `what`.
template <typename T>
py::array_t<T, py::array::c_style> exact_array(py::handle obj, const std::string& what) {
  // The array passes through up to three steps: asarray turns any array-like into an array, the
  // checks and astype run when the element type is not T, and ascontiguousarray settles the memory
  // layout at the end.
  py::module_ numpy = py::module_::import("numpy");
  py::array array = numpy.attr("asarray")(obj);
  // An array that already holds T skips the checks and the conversion, so its values are not
  // scanned.
  if (!py::array_t<T>::check_(array)) {
    const py::dtype type = array.dtype();
    const char kind = type.kind();
    const std::string refused =
        what + ": an array of " + text_of(type) + " cannot be read as " + dtype_name<T>();
    // The kinds are boolean, signed, unsigned and floating point. Complex numbers, strings and
    // Python objects are refused here even when their values would fit.
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') throw py::value_error(refused);
    // NumPy's min and max raise on an array without elements, so an empty one goes straight to the
    // conversion. An empty list passes here and is refused by the callers for its shape.
    if (array.size() > 0) {
      if (kind == 'f') {
        // This has to come before the trunc test: infinity equals its own truncation and would
        // pass there, while NaN differs from itself and would be reported as not whole.
        if (!numpy.attr("isfinite")(array).attr("all")().cast<bool>()) {
          throw py::value_error(refused + ": it holds values that are not finite");
        }
        // 3.0 equals its truncation and passes; 2.5 becomes 2 and is refused.
        if (!numpy.attr("array_equal")(array, numpy.attr("trunc")(array)).cast<bool>()) {
          throw py::value_error(refused + ": it holds values that are not whole numbers");
        }
      }
      // If the two extremes lie within T's limits, so does everything between them. For uint8, an
      // int64 array holding 300 fails on the upper limit and one holding -1 on the lower.
      const py::object lowest = array.attr("min")(), highest = array.attr("max")();
      // The limits become Python integers through long long, which holds those of both types used
      // here, uint8 and int.
      const py::int_ low(static_cast<long long>(std::numeric_limits<T>::min()));
      const py::int_ high(static_cast<long long>(std::numeric_limits<T>::max()));
      if (lowest.attr("__lt__")(low).cast<bool>() || highest.attr("__gt__")(high).cast<bool>()) {
        throw py::value_error(refused + ": its values " + text_of(lowest) + " .. " +
                              text_of(highest) + " leave " + text_of(low) + " .. " + text_of(high));
      }
    }
    // astype by itself would wrap or truncate silently; after the checks above it changes no
    // value.
    array = array.attr("astype")(py::dtype::of<T>());
  }
  // The callers read data() as one run of size() elements in row order, so a transposed or strided
  // view must be copied into that layout. An array that has it already is not copied.
  return py::array_t<T, py::array::c_style>::ensure(numpy.attr("ascontiguousarray")(array));
}

// A dimension of an array as an int; ValueError when it is too large for one.
int dimension(const py::array& array, int axis, const std::string& what) {
  const py::ssize_t size = array.shape(axis);
  // The test comes before the cast, which would otherwise change the value: 2147483648 does not
  // fit an int.
  if (size > INT_MAX) {
    throw py::value_error(what + ": " + std::to_string(size) + " is too large a dimension");
  }
  return static_cast<int>(size);
}

std::string shape_text(const py::array& array) {
  // Going through a tuple gives the text Python users know from shape, such as (4, 3).
  return text_of(
      py::tuple(py::cast(std::vector<py::ssize_t>(array.shape(), array.shape() + array.ndim()))));
}

// Returns a copy that belongs to the caller, so the library can read it after the interpreter lock
// is released, even if another Python thread writes to the array meanwhile.
stereo::rgb_image image_of(py::handle obj, const std::string& what) {
  const auto array = exact_array<std::uint8_t>(obj, what);
  // ndim is tested first because shape(2) throws an error of its own on an array with fewer than
  // three dimensions.
  if (array.ndim() != 3 || array.shape(2) != 3) {
    throw py::value_error(what + ": an image is an H x W x 3 array; got shape " +
                          shape_text(array));
  }
  stereo::rgb_image image;
  image.height = dimension(array, 0, what);
  image.width = dimension(array, 1, what);
  image.data.assign(array.data(), array.data() + array.size());
  return image;
}

// The counterpart of image_of for maps, again a copy. An 8-bit map is widened to int, and a
// floating-point one is accepted when its values are whole.
stereo::disparity_map map_of(py::handle obj, const std::string& what) {
  const auto array = exact_array<int>(obj, what);
  if (array.ndim() != 2) {
    throw py::value_error(what + ": a map is an H x W array; got shape " + shape_text(array));
  }
  stereo::disparity_map map;
  map.height = dimension(array, 0, what);
  map.width = dimension(array, 1, what);
  map.data.assign(array.data(), array.data() + array.size());
  return map;
}

// The values as a NumPy array of the given shape, which takes them over without a copy.
template <typename T>
py::array_t<T> array_of(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  // The unique_ptr covers the moment before the capsule exists: if creating the capsule throws,
  // the vector is still freed.
  auto owner = std::make_unique<std::vector<T>>(std::move(values));
  py::capsule release(owner.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // From here the capsule alone owns the vector, and its destructor frees it if building the array
  // fails. Giving up ownership before the capsule existed would leak, and keeping it longer would
  // free the vector twice.
  T* data = owner.release()->data();
  // Passing the capsule as the array's base makes NumPy use the buffer in place and keeps it alive
  // until the last array or view on it is gone.
  return py::array_t<T>(std::move(shape), data, release);
}

// Rows come first in the shape: a map 17 wide and 9 high becomes an array of shape (9, 17).
py::array_t<int> array_of(stereo::disparity_map&& map) {
  return array_of(std::move(map.data), {map.height, map.width});
}

py::array_t<std::uint8_t> array_of(stereo::gray_image&& image) {
  return array_of(std::move(image.data), {image.height, image.width});
}

// A Python callable as the library's progress function; it runs with the interpreter lock. The
// callable is borrowed: the call that takes it keeps it alive.
stereo::progress_function progress_of(const py::object& callable) {
  // None gives an empty function, meaning no progress reports.
  if (callable.is_none()) return {};
  // The capture is a raw pointer because copying or destroying a py::object changes a reference
  // count, which needs the interpreter lock, and this function may be copied while the lock is
  // released.
  return [function = callable.ptr()](const char* stage, double fraction) {
    // The calls arrive from computing threads while match() or smooth() has given the lock up, so
    // it is taken for the length of one report. An exception from the callable leaves here as a
    // C++ exception and passes through the library to the caller.
    py::gil_scoped_acquire lock;
    const py::handle callable_handle(function);
    callable_handle(stage, fraction);
  };
}

py::object match(py::handle left, py::handle right, std::optional<int> min_disparity,
                 std::optional<int> max_disparity, int radius, double alpha,
                 double truncation_color, double truncation_gradient, int disparity_tolerance,
                 int radius_smooth, double sigma_space, double sigma_color, int threads,
                 const py::object& progress) {
  // Both conversions work on Python objects and so finish before the lock is released.
  const stereo::rgb_image image1 = image_of(left, "left");
  const stereo::rgb_image image2 = image_of(right, "right");
  stereo::match_params params;
  // A value left as None stays an empty optional, so the library decides about a missing range and
  // words the refusal.
  params.min_disparity = min_disparity;
  params.max_disparity = max_disparity;
  params.radius = radius;
  params.alpha = alpha;
  params.truncation_color = truncation_color;
  params.truncation_gradient = truncation_gradient;
  params.disparity_tolerance = disparity_tolerance;
  params.radius_smooth = radius_smooth;
  params.sigma_space = sigma_space;
  params.sigma_color = sigma_color;
  params.threads = threads;
  // The function borrows the callable, and the reference held by this call's arguments outlasts
  // the computation.
  params.progress = progress_of(progress);
  // Declared outside the block so that it outlives it: the arrays can be built only once the lock
  // is held again.
  stereo::match_result result;
  {
    // Until the closing brace no Python object may be touched. The destructor takes the lock back
    // on an exception too, so the error is translated with the lock held.
    py::gil_scoped_release unlocked;
    result = stereo::match(image1, image2, params);
  }
  // The type is looked up on each call instead of being kept in a C++ static, which would be
  // destroyed after the interpreter has shut down.
  py::object match_result = py::module_::import("stereo_toolkit").attr("MatchResult");
  // The arguments are positional and must follow the order of the field names given to namedtuple
  // in the module's initialisation.
  return match_result(
      array_of(std::move(result.left_disparity)), array_of(std::move(result.right_disparity)),
      array_of(std::move(result.left_occlusion)), array_of(std::move(result.right_occlusion)));
}

// Follows the same steps as match(): copy the inputs, compute without the lock, then hand the
// result's buffer to NumPy. The range arrives as plain ints because smooth_params has defaults for
// it.
py::array_t<int> smooth(py::handle reference, py::handle disparity, int radius, double sigma_space,
                        double sigma_color, int min_disparity, int max_disparity, int threads,
                        const py::object& progress) {
  const stereo::rgb_image image = image_of(reference, "reference");
  const stereo::disparity_map map = map_of(disparity, "disparity");
  stereo::smooth_params params;
  params.radius = radius;
  params.sigma_space = sigma_space;
  params.sigma_color = sigma_color;
  params.min_disparity = min_disparity;
  params.max_disparity = max_disparity;
  params.threads = threads;
  params.progress = progress_of(progress);
  stereo::disparity_map smoothed;
  {
    py::gil_scoped_release unlocked;
    smoothed = stereo::smooth(image, map, params);
  }
  return array_of(std::move(smoothed));
}

py::array_t<std::uint8_t> normalize(py::handle disparity, int min_disparity, int max_disparity) {
  const stereo::disparity_map map = map_of(disparity, "disparity");
  stereo::gray_image levels;
  {
    // The map is already a private copy, so the scaling can run without the lock.
    py::gil_scoped_release unlocked;
    levels = stereo::normalize(map, min_disparity, max_disparity);
  }
  return array_of(std::move(levels));
}

py::array_t<std::uint8_t> load_rgb(const py::object& path) {
  // The file name's bytes, as the file system has them.
  const std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  stereo::rgb_image image;
  {
    // Reading and decoding the file need no Python object, since the name was turned into bytes
    // beforehand.
    py::gil_scoped_release unlocked;
    image = stereo::load_rgb(name);
  }
  return array_of(std::move(image.data), {image.height, image.width, 3});
}

}  // namespace

PYBIND11_MODULE(stereo_toolkit, m) {
  m.doc() = kModuleDoc;
  m.attr("__version__") = stereo::version();

  // Handlers are tried from top to bottom, so file_error becomes OSError whatever its relation to
  // stereo::error. Another exception leaves this function, and pybind11 passes it on to its other
  // translators.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const stereo::file_error& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    } catch (const stereo::error& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  py::object namedtuple = py::module_::import("collections").attr("namedtuple");
  py::object match_result = namedtuple(
      "MatchResult",
      py::make_tuple("left_disparity", "right_disparity", "left_occlusion", "right_occlusion"));
  // pickle finds a class by its module and name, so this and the attribute set below have to agree
  // for results to be pickled.
  match_result.attr("__module__") = "stereo_toolkit";
  match_result.attr("__doc__") =
      "What match() returns, a named tuple:\n"
      "left_disparity, right_disparity: the raw signed disparities of both images (H x W\n"
      "    int32), as tolvane --pfm writes its final maps;\n"
      "left_occlusion, right_occlusion: their occlusion maps (H x W uint8, 255 consistent,\n"
      "    0 inconsistent).";
  m.attr("MatchResult") = match_result;

  // The Python defaults are read from a default-constructed struct when the module is loaded, so a
  // default changed in the library shows up here without an edit.
  const stereo::match_params match_defaults;
  // All arguments after the two images must be named. The range defaults to None so that leaving
  // it out raises the library's message instead of Python's TypeError.
  m.def("match", &match, py::arg("left"), py::arg("right"), py::kw_only(),
        py::arg("min_disparity") = py::none(), py::arg("max_disparity") = py::none(),
        py::arg("radius") = match_defaults.radius, py::arg("alpha") = match_defaults.alpha,
        py::arg("truncation_color") = match_defaults.truncation_color,
        py::arg("truncation_gradient") = match_defaults.truncation_gradient,
        py::arg("disparity_tolerance") = match_defaults.disparity_tolerance,
        py::arg("radius_smooth") = match_defaults.radius_smooth,
        py::arg("sigma_space") = match_defaults.sigma_space,
        py::arg("sigma_color") = match_defaults.sigma_color,
        py::arg("threads") = match_defaults.threads, py::arg("progress") = py::none(),
        R"doc(Matches a rectified stereo pair as tolvane does.

left, right: H x W x 3 images of the same size, at least 2 columns wide.
min_disparity, max_disparity: the left image's search range (required); the
    right image is searched over [-max_disparity, -min_disparity].
radius: of the cost aggregation window.
alpha: weight of the gradient term of the matching cost (colour gets 1 - alpha).
truncation_color, truncation_gradient: truncations of the two cost terms.
disparity_tolerance: largest accepted |d_left + d_right| in the left-right check.
radius_smooth, sigma_space, sigma_color: the weighted median that smooths the
    inconsistent pixels.
threads: 0 for the programs' budget (STEREO_THREADS, else every hardware thread).
progress: called as progress(stage, fraction) with each stage's name and share
    done, 0 to 1, from the computing threads; an exception it raises stops the
    match and is raised here.

Returns a MatchResult of left_disparity, right_disparity (int32), left_occlusion
and right_occlusion (uint8). Parameters and sizes the programs refuse raise
ValueError with their message.)doc");

  const stereo::smooth_params smooth_defaults;
  m.def("smooth", &smooth, py::arg("reference"), py::arg("disparity"), py::kw_only(),
        py::arg("radius") = smooth_defaults.radius,
        py::arg("sigma_space") = smooth_defaults.sigma_space,
        py::arg("sigma_color") = smooth_defaults.sigma_color,
        py::arg("min_disparity") = smooth_defaults.min_disparity,
        py::arg("max_disparity") = smooth_defaults.max_disparity,
        py::arg("threads") = smooth_defaults.threads, py::arg("progress") = py::none(),
        R"doc(Smooths every pixel of a disparity map as quirel does.

reference: the H x W x 3 image that guides the weights.
disparity: an H x W map whose values lie in [min_disparity, max_disparity]
    (quirel's 8-bit maps: 0 .. 255, the default).
radius, sigma_space, sigma_color: the weighted median's window and sigmas.
threads, progress: as for match().

Returns the smoothed map, H x W int32.)doc");

  // The range is required here but may be given by position, as in normalize(smoothed, 0, 32).
  m.def("normalize", &normalize, py::arg("disparity"), py::arg("min_disparity"),
        py::arg("max_disparity"),
        R"doc(The 8-bit levels the programs write for a disparity map.

Each value d of the H x W map, which must lie in [min_disparity, max_disparity],
becomes int((d - min) / (max - min) x 255), 0 for a range of one disparity. For
match()'s right map the range is [-max_disparity, -min_disparity].
Returns an H x W uint8 array.)doc");

  m.def("load_rgb", &load_rgb, py::arg("path"),
        R"doc(Reads a TIFF, PNG or JPEG image (by its extension) as the programs do.

Returns an H x W x 3 uint8 array; raises OSError when the file cannot be read.)doc");
}
