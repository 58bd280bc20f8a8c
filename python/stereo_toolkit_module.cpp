// The Python module stereo_toolkit: the library's calls (include/stereo_toolkit/stereo.h) on NumPy
// arrays, computing without the global interpreter lock.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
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

// Wraps the stereo library as a Python extension module. A bound function turns its array
// arguments into the library's own image, map or point structures while it holds the interpreter
// lock, and releases the lock around the library call. Results that are arrays go back as NumPy
// arrays that take over the library's vectors. Functions are registered through def_checked, which
// puts a catch-all wrapper around the pybind11 function so that a misfitting call gets a short
// message built from the recorded parameter list. Library exceptions leave through a translator
// registered at module start, which picks the Python exception type.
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

With a calibration (read_calibration() of a Middlebury calib.txt, or Calibration(...)),
depth() turns a disparity map into depths and points() into colored points, which
write_ply() writes; estimate_disparity_range() finds a search range from the pair alone:

    low, high = st.estimate_disparity_range(left, right)
    calib = st.read_calibration("calib.txt")
    xyz, rgb = st.points(r.left_disparity, left, calib, r.left_occlusion)
    st.write_ply("points.ply", xyz, rgb)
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
  py::module_ numpy = py::module_::import("numpy");
  py::array array = numpy.attr("asarray")(obj);
  // An array that already has T's type skips the tests, since no value can change. The others are
  // examined here instead of being left to pybind11's forcecast, which would convert them without
  // asking whether the values survive. A byte-swapped array of the same width counts as another
  // type and is converted too.
  if (!py::array_t<T>::check_(array)) {
    const py::dtype type = array.dtype();
    const char kind = type.kind();
    const std::string refused =
        what + ": an array of " + text_of(type) + " cannot be read as " + dtype_name<T>();
    // Complex numbers, strings and Python objects stop here by their kind letter, before the
    // numeric tests below, which are meant for real numbers. Booleans pass and become 0 and 1.
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') throw py::value_error(refused);
    // NumPy's min and max raise on an array without elements, so an empty one skips the tests. Its
    // shape is left to the caller's own checks.
    if (array.size() > 0) {
      if (kind == 'f') {
        // Finiteness comes first because infinity equals its own truncation and would pass the
        // whole-number test that follows; a NaN would fail that test, but with a misleading
        // message.
        if (!numpy.attr("isfinite")(array).attr("all")().cast<bool>()) {
          throw py::value_error(refused + ": it holds values that are not finite");
        }
        // A value is whole when dropping its fraction leaves it as it was: 3.0 equals trunc(3.0)
        // and passes, while 2.5 becomes 2.0 and has the array refused.
        if (!numpy.attr("array_equal")(array, numpy.attr("trunc")(array)).cast<bool>()) {
          throw py::value_error(refused + ": it holds values that are not whole numbers");
        }
      }
      // Comparing the two extremes covers the values between them. For T of uint8 the limits are 0
      // and 255, so an int64 array running from 0 to 256 is refused because of its highest value,
      // and one starting at -1 because of its lowest.
      const py::object lowest = array.attr("min")(), highest = array.attr("max")();
      // The limits become Python integers so that the comparison is made by Python and NumPy on
      // the array's own scalar, not after a cast to T, which could already have wrapped the value.
      // Widening to long long also keeps a uint8 limit a number and not a character.
      const py::int_ low(static_cast<long long>(std::numeric_limits<T>::min()));
      const py::int_ high(static_cast<long long>(std::numeric_limits<T>::max()));
      if (lowest.attr("__lt__")(low).cast<bool>() || highest.attr("__gt__")(high).cast<bool>()) {
        throw py::value_error(refused + ": its values " + text_of(lowest) + " .. " +
                              text_of(highest) + " leave " + text_of(low) + " .. " + text_of(high));
      }
    }
    // astype wraps integers and drops fractions without complaint, so it has to stay behind the
    // tests above.
    array = array.attr("astype")(py::dtype::of<T>());
  }
  // The callers read the result as one flat run of size() elements in row order. A transposed or
  // sliced view is therefore copied into that layout here, while an array that already has it is
  // passed on without a copy.
  return py::array_t<T, py::array::c_style>::ensure(numpy.attr("ascontiguousarray")(array));
}

// A dimension of an array as an int; ValueError when it is too large for one.
int dimension(const py::array& array, int axis, const std::string& what) {
  const py::ssize_t size = array.shape(axis);
  // The library's structures hold their width and height as int, and a plain cast of a larger size
  // would give a wrong or negative number. A side of 3000000000 is refused, for instance, because
  // INT_MAX is 2147483647.
  if (size > INT_MAX) {
    throw py::value_error(what + ": " + std::to_string(size) + " is too large a dimension");
  }
  return static_cast<int>(size);
}

std::string shape_text(const py::array& array) {
  // The list that pybind11 makes of the vector is turned into a tuple so that messages show a
  // shape as NumPy does: (480, 640), or (5,) for one dimension.
  return text_of(
      py::tuple(py::cast(std::vector<py::ssize_t>(array.shape(), array.shape() + array.ndim()))));
}

stereo::rgb_image image_of(py::handle obj, const std::string& what) {
  const auto array = exact_array<std::uint8_t>(obj, what);
  // The number of dimensions is tested first, because asking a two-dimensional array for the size
  // of axis 2 would itself raise, with a message that does not name the argument. A gray H x W
  // array or an RGBA array of shape H x W x 4 ends here.
  if (array.ndim() != 3 || array.shape(2) != 3) {
    throw py::value_error(what + ": an image is an H x W x 3 array; got shape " +
                          shape_text(array));
  }
  stereo::rgb_image image;
  image.height = dimension(array, 0, what);
  image.width = dimension(array, 1, what);
  // The pixels are copied while the lock is held. The computation later runs without it, when
  // another Python thread may write to the caller's array or drop it, so it must not read NumPy's
  // memory.
  image.data.assign(array.data(), array.data() + array.size());
  return image;
}

stereo::disparity_map map_of(py::handle obj, const std::string& what) {
  const auto array = exact_array<int>(obj, what);
  // A map with a trailing axis of one, H x W x 1, is refused as well: the number of dimensions has
  // to be exactly two.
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
  // The vector moves to the heap so that it can outlive this call. Until the capsule exists the
  // unique_ptr owns it, so a failure to create the capsule still frees the memory.
  auto owner = std::make_unique<std::vector<T>>(std::move(values));
  // The capsule deletes the vector when the last array or view that refers to it is gone.
  py::capsule release(owner.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  T* data = owner.release()->data();
  // Passing the capsule as the base makes pybind11 wrap the memory; without a base it would copy
  // the data. The array gets only a pointer and a shape, so the product of the shape must equal
  // the number of values in the vector. Creating the array needs the interpreter lock.
  return py::array_t<T>(std::move(shape), data, release);
}

py::array_t<int> array_of(stereo::disparity_map&& map) {
  return array_of(std::move(map.data), {map.height, map.width});
}

py::array_t<std::uint8_t> array_of(stereo::gray_image&& image) {
  return array_of(std::move(image.data), {image.height, image.width});
}

// A Python callable as the library's progress function; it runs with the interpreter lock. The
// callable is borrowed: the call that takes it keeps it alive.
stereo::progress_function progress_of(const py::object& callable) {
  // None gives an empty function, which the library can tell from a callback by testing it.
  if (callable.is_none()) return {};
  // Only the raw pointer is captured. A captured py::object would change its reference count
  // whenever the std::function is copied or destroyed, which may happen while the lock is
  // released. The pointer stays valid because match and smooth hold the callable as an argument
  // until the library call returns.
  return [function = callable.ptr()](const char* stage, double fraction) {
    // The library call runs with the lock released, so the lock must be taken before the callable
    // is touched. It is given back when the lambda ends, also when the callable raises and the
    // exception unwinds from here.
    py::gil_scoped_acquire lock;
    const py::handle callable_handle(function);
    callable_handle(stage, fraction);
  };
}

py::object match(py::handle left, py::handle right, std::optional<int> min_disparity,
                 std::optional<int> max_disparity, int radius, double alpha,
                 double truncation_color, double truncation_gradient, int disparity_tolerance,
                 int radius_smooth, double sigma_space, double sigma_color, int threads,
                 const py::object& progress, bool subpixel) {
  const stereo::rgb_image image1 = image_of(left, "left");
  const stereo::rgb_image image2 = image_of(right, "right");
  stereo::match_params params;
  // The bounds are passed on as optionals, so an omitted one arrives at the library as absent and
  // not as some number. What to do about that is decided there.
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
  params.progress = progress_of(progress);
  params.subpixel = subpixel;
  // Declared outside the block below so that it survives it: the arrays made from it are Python
  // objects and can be built only after the lock has been taken back.
  stereo::match_result result;
  {
    // From here to the end of the block no Python object may be used by this thread. The inputs
    // are C++ copies, and the progress function takes the lock for itself. If the library throws,
    // this object's destructor takes the lock back before pybind11 translates the exception.
    py::gil_scoped_release unlocked;
    result = stereo::match(image1, image2, params);
  }
  // The named tuple is looked up in the module at each call, so no Python object has to be kept in
  // a C++ static that would outlive the interpreter.
  py::object match_result = py::module_::import("stereo_toolkit").attr("MatchResult");
  if (subpixel) {
    const stereo::float_map& l = result.left_subpixel;
    const stereo::float_map& r = result.right_subpixel;
    // Only the data vectors are moved from. The references l and r still read the untouched height
    // and width, so the order in which the arguments are evaluated does not matter.
    return match_result(array_of(std::move(result.left_subpixel.data), {l.height, l.width}),
                        array_of(std::move(result.right_subpixel.data), {r.height, r.width}),
                        array_of(std::move(result.left_occlusion)),
                        array_of(std::move(result.right_occlusion)));
  }
  return match_result(
      array_of(std::move(result.left_disparity)), array_of(std::move(result.right_disparity)),
      array_of(std::move(result.left_occlusion)), array_of(std::move(result.right_occlusion)));
}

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
  // As in match, the result is created before the lock is released and wrapped after it is held
  // again.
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
    py::gil_scoped_release unlocked;
    image = stereo::load_rgb(name);
  }
  return array_of(std::move(image.data), {image.height, image.width, 3});
}

// obj as a float map: any boolean, integer or floating-point array, converted to float32.
stereo::float_map float_map_of(py::handle obj, const std::string& what) {
  py::module_ numpy = py::module_::import("numpy");
  py::array array = numpy.attr("asarray")(obj);
  const char kind = array.dtype().kind();
  // The kind has to be tested by hand, because forcecast in the conversion below would also accept
  // complex numbers and drop their imaginary part.
  if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
    throw py::value_error(what + ": an array of " + text_of(array.dtype()) +
                          " cannot be read as float32");
  }
  // Unlike exact_array, this conversion may round: float32 holds whole numbers exactly up to
  // 16777216, so 16777217 becomes 16777216. NaN and infinity are kept and passed on to the
  // library.
  const auto values = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
  if (values.ndim() != 2) {
    throw py::value_error(what + ": a map is an H x W array; got shape " + shape_text(values));
  }
  stereo::float_map map;
  map.height = dimension(values, 0, what);
  map.width = dimension(values, 1, what);
  map.data.assign(values.data(), values.data() + values.size());
  return map;
}

stereo::gray_image gray_of(py::handle obj, const std::string& what) {
  // The exact conversion matters here, since a level must not change on the way in. A boolean mask
  // is accepted and gives the levels 0 and 1, not 0 and 255.
  const auto array = exact_array<std::uint8_t>(obj, what);
  if (array.ndim() != 2) {
    throw py::value_error(what + ": a map is an H x W array; got shape " + shape_text(array));
  }
  stereo::gray_image image;
  image.height = dimension(array, 0, what);
  image.width = dimension(array, 1, what);
  image.data.assign(array.data(), array.data() + array.size());
  return image;
}

stereo::calibration read_calibration(const py::object& path) {
  const std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  // The lock stays released until the function returns, which also covers building the returned
  // C++ value. That is allowed because it is no Python object; pybind11 converts it after this
  // object's destructor has taken the lock back.
  py::gil_scoped_release unlocked;
  return stereo::read_calibration(name);
}

py::array_t<float> depth(py::handle disparity, const stereo::calibration& calib) {
  const stereo::float_map map = float_map_of(disparity, "disparity");
  // The depths have a structure of their own whose height and width shape the returned array, so
  // the input map is left unchanged.
  stereo::float_map z;
  {
    py::gil_scoped_release unlocked;
    z = stereo::depth(map, calib);
  }
  return array_of(std::move(z.data), {z.height, z.width});
}

py::tuple points(py::handle disparity, py::handle image, const stereo::calibration& calib,
                 const py::object& occlusion) {
  const stereo::float_map map = float_map_of(disparity, "disparity");
  const stereo::rgb_image colors = image_of(image, "image");
  std::optional<stereo::gray_image> occ;
  // None leaves the optional empty and so selects the library call without occlusion below. The
  // map is converted here because that needs the lock.
  if (!occlusion.is_none()) occ = gray_of(occlusion, "occlusion");
  stereo::point_cloud cloud;
  {
    py::gil_scoped_release unlocked;
    cloud = occ ? stereo::points(map, colors, calib, *occ) : stereo::points(map, colors, calib);
  }
  // Counted before the move below empties the vector. With 12 coordinates n is 4, and both arrays
  // get the shape (4, 3), one row a point.
  const py::ssize_t n = static_cast<py::ssize_t>(cloud.xyz.size() / 3);
  return py::make_tuple(array_of(std::move(cloud.xyz), {n, 3}),
                        array_of(std::move(cloud.rgb), {n, 3}));
}

void write_ply(const py::object& path, py::handle xyz, py::handle rgb) {
  const std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  // ensure clears the Python error and returns an empty handle when the conversion fails, which is
  // why the check below begins with a test of positions itself. Float64 coordinates are rounded to
  // float32.
  const auto positions =
      py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(
          py::module_::import("numpy").attr("asarray")(xyz));
  const auto colors = exact_array<std::uint8_t>(rgb, "colours");
  if (!positions || positions.ndim() != 2 || positions.shape(1) != 3) {
    throw py::value_error("points: an N x 3 array of x, y, z is expected");
  }
  // The row counts must agree, because a point and its colour are matched by their row alone.
  if (colors.ndim() != 2 || colors.shape(1) != 3 || colors.shape(0) != positions.shape(0)) {
    throw py::value_error("colours: an N x 3 array of red, green, blue, one row a point, is "
                          "expected; got shape " + shape_text(colors));
  }
  stereo::point_cloud cloud;
  cloud.xyz.assign(positions.data(), positions.data() + positions.size());
  cloud.rgb.assign(colors.data(), colors.data() + colors.size());
  // Both arrays have been copied into the cloud by now, so the writing needs nothing from Python.
  // The lock is taken back when the function ends, or when the library throws.
  py::gil_scoped_release unlocked;
  stereo::write_ply(name, cloud);
}

py::tuple estimate_disparity_range(py::handle left, py::handle right, int threads) {
  const stereo::rgb_image image1 = image_of(left, "left");
  const stereo::rgb_image image2 = image_of(right, "right");
  stereo::disparity_range range;
  {
    py::gil_scoped_release unlocked;
    range = stereo::estimate_disparity_range(image1, image2, threads);
  }
  // The pair comes back in the order of match's min_disparity and max_disparity. A plain tuple is
  // enough, and it is built once the lock is held again.
  return py::make_tuple(range.min_disparity, range.max_disparity);
}


// The parameters of one function of the module, as its py::arg annotations name them: the
// positional ones (the first `required` of them without a default) and the keyword-only ones.
struct parameter_list {
  std::vector<std::string> positional, keyword_only;
  std::size_t required = 0;
  bool keywords = false;  // after py::kw_only()
};

// Chosen for an annotation with a default, written as py::arg(...) = value. It leaves required
// alone, because the caller may omit the argument.
void note(parameter_list* list, const py::arg_v& a) {
  (list->keywords ? list->keyword_only : list->positional).emplace_back(a.name);
}
void note(parameter_list* list, const py::arg& a) {
  if (list->keywords) {
    list->keyword_only.emplace_back(a.name);
  } else {
    list->positional.emplace_back(a.name);
    // Setting the count to the current size relies on the parameters without a default coming
    // first. Keyword-only names do not enter this count, so misfit reports missing arguments for
    // positional parameters only.
    list->required = list->positional.size();
  }
}
void note(parameter_list* list, const py::kw_only&) { list->keywords = true; }
void note(parameter_list*, const char*) {}  // the docstring

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as Python lists missing arguments.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += names.size() == 2 ? " and " : (k + 1 == names.size() ? ", and " : ", ");
    text += "'" + names[k] + "'";
  }
  return text;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Why a call of `name` with these arguments does not fit its parameters, in Python's own
// words, naming arguments and their types but never their values: an image's text would run
// to a hundred lines.
std::string misfit(const std::string& name, const parameter_list& list, const py::args& args,
                   const py::kwargs& kwargs) {
  const std::string call = name + "()";
  const std::size_t given = args.size(), most = list.positional.size();
  // This test comes first because the loops below index list.positional by argument number, which
  // holds only while given does not exceed its size. Three positional arguments to smooth give:
  // smooth() takes 2 positional arguments (reference, disparity) but 3 were given. For points the
  // count would read "from 3 to 4".
  if (given > most) {
    std::string names;
    for (const std::string& parameter : list.positional) {
      names += (names.empty() ? "" : ", ") + parameter;
    }
    const std::string count = list.required == most ? std::to_string(most)
                              : "from " + std::to_string(list.required) + " to " +
                                    std::to_string(most);
    return call + " takes " + count + " positional argument" + (most == 1 ? "" : "s") +
           (names.empty() ? "" : " (" + names + ")") + " but " + std::to_string(given) +
           (given == 1 ? " was" : " were") + " given";
  }
  std::vector<std::string> named;
  for (const auto& item : kwargs) {
    const std::string keyword = text_of(item.first);
    if (!contains(list.positional, keyword) && !contains(list.keyword_only, keyword)) {
      return call + " got an unexpected keyword argument '" + keyword + "'";
    }
    named.push_back(keyword);
  }
  // Positional arguments fill the first names in order, so a keyword that repeats one of those
  // names was given twice. In depth(d, disparity=d), the name at position 0 is also among the
  // keywords.
  for (std::size_t k = 0; k < given; ++k) {
    if (contains(named, list.positional[k])) {
      return call + " got multiple values for argument '" + list.positional[k] + "'";
    }
  }
  std::vector<std::string> missing;
  // The search starts after the positions already filled. A call depth(d) has given = 1 and
  // required = 2, so only calibration is looked for among the keywords and, if absent, reported.
  // When given reaches required the loop does not run.
  for (std::size_t k = given; k < list.required; ++k) {
    if (!contains(named, list.positional[k])) missing.push_back(list.positional[k]);
  }
  if (!missing.empty()) {
    return call + " missing " + std::to_string(missing.size()) + " required positional argument" +
           (missing.size() == 1 ? "" : "s") + ": " + quoted_list(missing);
  }
  // The names fit, so a value's type does not: list every argument's type.
  std::string types;
  // Positional arguments are paired with their names first, and the keywords follow with their
  // own. A call depth([[1]], 3) lists disparity: list, calibration: int.
  for (std::size_t k = 0; k < given; ++k) {
    types += (k == 0 ? "" : ", ") + list.positional[k] + ": " +
             text_of(py::type::handle_of(args[k]).attr("__name__"));
  }
  for (const auto& item : kwargs) {
    types += (types.empty() ? "" : ", ") + text_of(item.first) + ": " +
             text_of(py::type::handle_of(item.second).attr("__name__"));
  }
  return call + " got an argument of a type it does not take (" + types + "); see help(" +
         name + ")";
}

// m.def(name, function, extra...) whose calls that do not fit the parameters raise a short
// TypeError (see misfit) in place of pybind11's, which prints every argument's value. The
// function keeps its signature and docstring for help().
template <typename Function, typename... Extra>
void def_checked(py::module_& m, const char* name, Function&& function, const Extra&... extra) {
  // The comma fold below visits the annotations from left to right. That order matters:
  // py::kw_only() changes where the names after it are recorded.
  parameter_list list;
  (note(&list, extra), ...);
  const py::object bound =
      py::cpp_function(std::forward<Function>(function), py::name(name), extra...);
  // The inner function has built its full signature into this text. The outer one accepts *args
  // and **kwargs, so its own signature would tell a reader of help() nothing.
  const std::string doc = bound.attr("__doc__").cast<std::string>();
  // pybind11's own refusal, not a TypeError the call itself raised (a progress callback's).
  const std::string refusal = std::string(name) +
                              "(): incompatible function arguments. The following argument "
                              "types are supported:";
  // The setting lasts as long as this object does and is then restored, so it has to be in scope
  // at the m.def call and must be created after bound, whose signature is wanted.
  py::options options;
  options.disable_function_signatures();  // the docstring already starts with bound's signature
  m.def(
      name,
      [bound, list, name = std::string(name), refusal](const py::args& args,
                                                        const py::kwargs& kwargs) {
        // The call's own tuple and dict, passed on as they are.
        auto result = py::reinterpret_steal<py::object>(
            PyObject_Call(bound.ptr(), args.ptr(), kwargs.ptr()));
        // PyObject_Call returns a new reference, which reinterpret_steal took over, or null with a
        // Python error set.
        if (result) return result;
        // Constructing this object fetches the pending error and clears it, so it may be built
        // only when the call has failed.
        py::error_already_set failure;
        // Both conditions must hold for the message to be replaced. rfind with position 0 can
        // match only at the start of the text, so it works as a starts-with test. An exception of
        // another type, or a TypeError with other words, is thrown on as it came.
        if (!failure.matches(PyExc_TypeError) ||
            text_of(failure.value()).rfind(refusal, 0) != 0) {
          throw failure;
        }
        throw py::type_error(misfit(name, list, args, kwargs));
      },
      doc.c_str());
}

}  // namespace

PYBIND11_MODULE(stereo_toolkit, m) {
  m.doc() = kModuleDoc;
  m.attr("__version__") = stereo::version();

  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      // An exception that neither handler below takes leaves this function, and pybind11 then
      // offers it to its other translators. The file_error handler stands first so that such an
      // error becomes OSError even where it also counts as a stereo::error.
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
  // Pickle finds a class again by its module and name, so MatchResult needs both this name and the
  // module attribute set below. match() fetches the class through that same attribute.
  match_result.attr("__module__") = "stereo_toolkit";
  match_result.attr("__doc__") =
      "What match() returns, a named tuple:\n"
      "left_disparity, right_disparity: the raw signed disparities of both images (H x W\n"
      "    int32, or float32 with subpixel=True), as tolvane --pfm writes its final maps;\n"
      "left_occlusion, right_occlusion: their occlusion maps (H x W uint8, 255 consistent,\n"
      "    0 inconsistent).";
  m.attr("MatchResult") = match_result;

  // The defaults shown in Python are read from a freshly made parameter structure, so they follow
  // the library when its defaults change and are not repeated here.
  const stereo::match_params match_defaults;
  def_checked(m, "match", &match, py::arg("left"), py::arg("right"), py::kw_only(),
              py::arg("min_disparity") = py::none(), py::arg("max_disparity") = py::none(),
              py::arg("radius") = match_defaults.radius, py::arg("alpha") = match_defaults.alpha,
              py::arg("truncation_color") = match_defaults.truncation_color,
              py::arg("truncation_gradient") = match_defaults.truncation_gradient,
              py::arg("disparity_tolerance") = match_defaults.disparity_tolerance,
              py::arg("radius_smooth") = match_defaults.radius_smooth,
              py::arg("sigma_space") = match_defaults.sigma_space,
              py::arg("sigma_color") = match_defaults.sigma_color,
              py::arg("threads") = match_defaults.threads, py::arg("progress") = py::none(),
              py::arg("subpixel") = match_defaults.subpixel,
              R"doc(Matches a rectified stereo pair as tolvane does.

left, right: H x W x 3 images of the same size, at least 2 columns wide.
min_disparity, max_disparity: the left image's search range (required); the
    right image is searched over [-max_disparity, -min_disparity].
radius: of the cost aggregation window.
alpha: weight of the gradient term of the matching cost (color gets 1 - alpha).
truncation_color, truncation_gradient: truncations of the two cost terms.
disparity_tolerance: largest accepted |d_left + d_right| in the left-right check.
radius_smooth, sigma_space, sigma_color: the weighted median that smooths the
    inconsistent pixels.
threads: 0 for the programs' budget (STEREO_THREADS, else every hardware thread).
progress: called as progress(stage, fraction) with each stage's name and share
    done, 0 to 1, from the computing threads; an exception it raises stops the
    match and is raised here.
subpixel: the disparities as float32 with fractions, as tolvane --subpixel --pfm
    writes them: where a pixel kept its best match, the vertex of the parabola
    through the matching costs beside it.

Returns a MatchResult of left_disparity, right_disparity (int32, or float32 with
subpixel), left_occlusion and right_occlusion (uint8). Parameters and sizes the programs refuse raise
ValueError with their message.)doc");

  const stereo::smooth_params smooth_defaults;
  def_checked(m, "smooth", &smooth, py::arg("reference"), py::arg("disparity"), py::kw_only(),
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

  def_checked(m, "normalize", &normalize, py::arg("disparity"), py::arg("min_disparity"),
              py::arg("max_disparity"),
              R"doc(The 8-bit levels the programs write for a disparity map.

Each value d of the H x W map, which must lie in [min_disparity, max_disparity],
becomes int((d - min) / (max - min) x 255), 0 for a range of one disparity. For
match()'s right map the range is [-max_disparity, -min_disparity].
Returns an H x W uint8 array.)doc");

  // Registered before the functions that take or return a calibration, because pybind11 writes a
  // function's signature when it is defined and can show the Python name Calibration only for a
  // type it already knows.
  py::class_<stereo::calibration>(m, "Calibration", R"doc(A camera pair's calibration.

focal: the focal length f in pixels; cx, cy: the left camera's principal point;
baseline: the cameras' distance, in the units depths are wanted in; doffs: the
difference of the cameras' principal points along x; ndisp, width, height: as
calib.txt gives them, 0 where not given.)doc")
      .def(py::init([](double focal, double baseline, double doffs, double cx, double cy,
                       int ndisp, int width, int height) {
             // The constructor's arguments are keyword-only because a row of plain numbers would
             // be easy to swap. Only focal and baseline must be given; the others default to zero.
             stereo::calibration c;
             c.focal = focal;
             c.baseline = baseline;
             c.doffs = doffs;
             c.cx = cx;
             c.cy = cy;
             c.ndisp = ndisp;
             c.width = width;
             c.height = height;
             return c;
           }),
           py::kw_only(), py::arg("focal"), py::arg("baseline"), py::arg("doffs") = 0.0,
           py::arg("cx") = 0.0, py::arg("cy") = 0.0, py::arg("ndisp") = 0, py::arg("width") = 0,
           py::arg("height") = 0)
      .def_readwrite("focal", &stereo::calibration::focal)
      .def_readwrite("cx", &stereo::calibration::cx)
      .def_readwrite("cy", &stereo::calibration::cy)
      .def_readwrite("baseline", &stereo::calibration::baseline)
      .def_readwrite("doffs", &stereo::calibration::doffs)
      .def_readwrite("ndisp", &stereo::calibration::ndisp)
      .def_readwrite("width", &stereo::calibration::width)
      .def_readwrite("height", &stereo::calibration::height)
      .def("__repr__", [](const stereo::calibration& c) {
        // Going through py::float_ prints a double as Python does, so 0.1 reads 0.1, where
        // std::to_string would give 0.100000. The text has the form of a constructor call and can
        // be pasted back as one.
        return "Calibration(focal=" + text_of(py::float_(c.focal)) +
               ", baseline=" + text_of(py::float_(c.baseline)) +
               ", doffs=" + text_of(py::float_(c.doffs)) + ", cx=" + text_of(py::float_(c.cx)) +
               ", cy=" + text_of(py::float_(c.cy)) + ", ndisp=" + std::to_string(c.ndisp) +
               ", width=" + std::to_string(c.width) + ", height=" + std::to_string(c.height) +
               ")";
      });

  def_checked(m, "read_calibration", &read_calibration, py::arg("path"),
              R"doc(Reads a Middlebury calib.txt into a Calibration.

cam0=[f 0 cx; 0 f cy; 0 0 1], baseline= and doffs= must be there; ndisp=,
width= and height= are read when given, other names ignored. Raises OSError when
the file cannot be read, ValueError naming the missing or malformed field.)doc");

  def_checked(m, "depth", &depth, py::arg("disparity"), py::arg("calibration"),
              R"doc(The depth of each pixel of the left image from its disparity.

disparity: an H x W map (sub-pixel values welcome; converted to float32).
Returns H x W float32 depths in the baseline's units, Z = (B * f) / (d + doffs)
computed in double, +inf where d + doffs <= 0 or d is not finite.)doc");

  // The annotations must follow the order of the C++ parameters, since they are matched by
  // position. occlusion accepts None, which the function turns into the call without a map.
  def_checked(m, "points", &points, py::arg("disparity"), py::arg("image"), py::arg("calibration"),
              py::arg("occlusion") = py::none(),
              R"doc(The coloured points of the left image.

One point for each pixel of finite depth (see depth()), row 0 first, each row
left to right, at X = ((x - cx) * Z) / f, Y = ((y - cy) * Z) / f; with an
occlusion map (match()'s, 255 consistent), only the consistent pixels.
Returns (points, colors): N x 3 float32 x, y, z and N x 3 uint8 red, green,
blue.)doc");

  def_checked(m, "write_ply", &write_ply, py::arg("path"), py::arg("points"), py::arg("colours"),
              R"doc(Writes points (N x 3 x, y, z) and colours (N x 3 uint8) as a binary
little-endian PLY file, as points() returns them. Raises OSError when it cannot.)doc");

  def_checked(m, "estimate_disparity_range", &estimate_disparity_range, py::arg("left"),
              py::arg("right"), py::kw_only(), py::arg("threads") = 0,
              R"doc(Estimates the left image's disparity range of a rectified pair.

Reduced copies of the pair are searched coarse to fine; the robust extremes of
their consistent disparities, scaled back and widened by a margin, give the
range, negative for a swapped pair. Returns (min_disparity, max_disparity), for
match(). Raises ValueError for a pair without texture to match.)doc");

  def_checked(m, "load_rgb", &load_rgb, py::arg("path"),
              R"doc(Reads a TIFF, PNG or JPEG image (by its extension) as the programs do.

Returns an H x W x 3 uint8 array; raises OSError when the file cannot be read.)doc");
}
