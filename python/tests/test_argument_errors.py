"""Calls whose arguments do not fit a function of stereo_toolkit: a short TypeError in Python's
own words that names the argument and never prints the arrays passed.

The build's python folder is on PYTHONPATH (CTest sets it).
"""

import numpy as np
import pytest

import stereo_toolkit as st

# Large enough that printing any of them would run to many lines.
rng = np.random.default_rng(5)
IMAGE = rng.integers(0, 256, size=(60, 80, 3), dtype=np.uint8)
MAP = rng.integers(0, 32, size=(60, 80), dtype=np.int32)
CALIB = st.Calibration(focal=100.0, baseline=10.0)
XYZ = rng.random((500, 3), dtype=np.float32)
RGB = rng.integers(0, 256, size=(500, 3), dtype=np.uint8)

# name, the positional arguments it takes (all of them), their names, a misspelt keyword.
CALLS = [
    ("match", (IMAGE, IMAGE), "(left, right)", "radiuss"),
    ("smooth", (IMAGE, MAP), "(reference, disparity)", "sigma_colour"),
    ("normalize", (MAP, 0, 31), "(disparity, min_disparity, max_disparity)", "max_disp"),
    ("load_rgb", ("left.png",), "(path)", "paths"),
    ("read_calibration", ("calib.txt",), "(path)", "file"),
    ("depth", (MAP, CALIB), "(disparity, calibration)", "calib"),
    ("points", (MAP, IMAGE, CALIB, MAP), "(disparity, image, calibration, occlusion)",
     "occlusions"),
    ("write_ply", ("points.ply", XYZ, RGB), "(path, points, colours)", "colors"),
    ("estimate_disparity_range", (IMAGE, IMAGE), "(left, right)", "thread"),
]


def assert_short_and_free_of_values(message):
    assert len(message) < 200, message
    for value_text in ("array(", "[[", "Invoked with", "incompatible function arguments"):
        assert value_text not in message, message


@pytest.mark.parametrize("name, args, names, misspelt", CALLS, ids=[c[0] for c in CALLS])
def test_a_misspelt_keyword_is_named(name, args, names, misspelt):
    with pytest.raises(TypeError) as refused:
        getattr(st, name)(*args, **{misspelt: 3})
    message = str(refused.value)
    assert message == f"{name}() got an unexpected keyword argument '{misspelt}'"
    assert_short_and_free_of_values(message)


@pytest.mark.parametrize("name, args, names, misspelt", CALLS, ids=[c[0] for c in CALLS])
def test_an_extra_positional_argument_is_counted(name, args, names, misspelt):
    with pytest.raises(TypeError) as refused:
        getattr(st, name)(*args, IMAGE)
    message = str(refused.value)
    count = len(args)
    takes = f"from {count - 1} to {count}" if name == "points" else str(count)
    plural = "" if count == 1 else "s"
    assert message == (f"{name}() takes {takes} positional argument{plural} {names} "
                       f"but {count + 1} were given")
    assert_short_and_free_of_values(message)


def test_other_misfits_name_the_argument_in_pythons_words():
    cases = [
        (lambda: st.match(IMAGE, IMAGE, 0, 6), "match() takes 2 positional arguments "
         "(left, right) but 4 were given"),
        (lambda: st.match(IMAGE), "match() missing 1 required positional argument: 'right'"),
        (lambda: st.smooth(), "smooth() missing 2 required positional arguments: 'reference' "
         "and 'disparity'"),
        (lambda: st.write_ply(), "write_ply() missing 3 required positional arguments: 'path', "
         "'points', and 'colours'"),
        (lambda: st.depth(MAP, CALIB, disparity=MAP),
         "depth() got multiple values for argument 'disparity'"),
        (lambda: st.match(IMAGE, IMAGE, radius="4", min_disparity=0, max_disparity=6),
         "match() got an argument of a type it does not take (left: ndarray, right: ndarray, "
         "radius: str, min_disparity: int, max_disparity: int); see help(match)"),
        (lambda: st.depth(MAP, "calib.txt"), "depth() got an argument of a type it does not "
         "take (disparity: ndarray, calibration: str); see help(depth)"),
    ]
    for call, want in cases:
        with pytest.raises(TypeError) as refused:
            call()
        assert str(refused.value) == want
        assert_short_and_free_of_values(str(refused.value))


def test_a_type_error_from_elsewhere_passes_unchanged():
    def progress(stage, fraction):
        raise TypeError("match(): incompatible function arguments, says the callback")

    with pytest.raises(TypeError, match="says the callback"):
        st.match(IMAGE, IMAGE, min_disparity=0, max_disparity=4, progress=progress)
    with pytest.raises(TypeError, match="^says the callback$"):
        st.match(IMAGE, IMAGE, min_disparity=0, max_disparity=4,
                 progress=lambda stage, fraction: (_ for _ in ()).throw(
                     TypeError("says the callback")))


def test_correct_calls_and_help_keep_their_signatures():
    result = st.match(IMAGE, IMAGE, min_disparity=0, max_disparity=4, radius=2)
    assert result.left_disparity.shape == (60, 80)
    assert st.normalize(MAP, 0, 31).dtype == np.uint8
    assert st.normalize(disparity=MAP, min_disparity=0, max_disparity=31).shape == (60, 80)
    assert st.depth(MAP, calibration=CALIB).shape == (60, 80)
    for name, _, names, _ in CALLS:
        doc = getattr(st, name).__doc__
        first_parameter = names[1:].split(",")[0].rstrip(")")
        assert doc.startswith(f"{name}({first_parameter}: "), doc.splitlines()[0]
        assert ") -> " in doc.splitlines()[0]
