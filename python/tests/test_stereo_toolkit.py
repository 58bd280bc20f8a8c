"""The Python module stereo_toolkit against the programs on the example pair, and its handling of
arrays, parameters and threads.

STEREO_TOLVANE names the built tolvane, STEREO_EXAMPLES the folder of the example pair; the
build's python folder is on PYTHONPATH (CTest sets all three).
"""

import os
import shutil
import subprocess
import threading

import numpy as np
import pytest

import stereo_toolkit as st

EXAMPLES = os.environ.get("STEREO_EXAMPLES", "")
TOLVANE = os.environ.get("STEREO_TOLVANE", "")
QUIREL = os.path.join(os.path.dirname(TOLVANE), "quirel")


def read_pfm(path):
    """A PFM map as tolvane --pfm writes it: the float32 samples, top row first."""
    with open(path, "rb") as f:
        data = f.read()
    header, width_height, scale, samples = data.split(b"\n", 3)
    assert header == b"Pf" and scale == b"-1"
    width, height = (int(word) for word in width_height.split())
    return np.flipud(np.frombuffer(samples, dtype="<f4").reshape(height, width))


def textured_pair(width, height, shift, seed):
    """A textured pair: the right image sees the scene `shift` columns further."""
    rng = np.random.default_rng(seed)
    scene = rng.integers(0, 256, size=(height, width + shift, 3), dtype=np.uint8)
    return np.ascontiguousarray(scene[:, :width]), np.ascontiguousarray(scene[:, shift:])


# The numbers of the bundled example's tolvane_input.txt.
EXAMPLE_SETTINGS = dict(radius=4, alpha=0.9, truncation_color=7, truncation_gradient=2,
                        disparity_tolerance=0, radius_smooth=9, sigma_space=9, sigma_color=25.5)


@pytest.fixture(scope="module")
def example_run(tmp_path_factory):
    """tolvane --pfm, then quirel, on the example pair in a scratch folder."""
    folder = tmp_path_factory.mktemp("example")
    for name in ("left.png", "right.png", "tolvane_input.txt", "quirel_input.txt"):
        shutil.copy(os.path.join(EXAMPLES, name), folder / name)
    (folder / "out").mkdir()
    for command in ([TOLVANE, "--pfm"], [QUIREL]):
        subprocess.run(command, cwd=folder, check=True, capture_output=True)
    return folder


def test_match_equals_the_raw_pfm_maps_bit_for_bit(example_run):
    left = st.load_rgb(example_run / "left.png")
    right = st.load_rgb(example_run / "right.png")
    assert left.dtype == np.uint8 and left.shape == (288, 384, 3)
    r = st.match(left, right, min_disparity=0, max_disparity=32, **EXAMPLE_SETTINGS)
    for name, disparity, occlusion, low, high in (
            ("1", r.left_disparity, r.left_occlusion, 0, 32),
            ("2", r.right_disparity, r.right_occlusion, -32, 0)):
        pfm = read_pfm(example_run / "out" / f"disp{name}.pfm")
        assert disparity.dtype == np.int32 and disparity.shape == (288, 384)
        assert np.array_equal(disparity.astype("<f4").view(np.uint32), pfm.view(np.uint32))
        written = st.load_rgb(example_run / "out" / f"occ{name}.png")[:, :, 0]
        assert occlusion.dtype == np.uint8 and np.array_equal(occlusion, written)
        levels = st.load_rgb(example_run / "out" / f"disp{name}.png")[:, :, 0]
        assert np.array_equal(st.normalize(disparity, low, high), levels)


def test_smooth_equals_quirel(example_run):
    reference = st.load_rgb(example_run / "left.png")
    written = st.load_rgb(example_run / "out" / "disp1.png")[:, :, 0]
    smoothed = st.smooth(reference, written)
    assert smoothed.dtype == np.int32
    quirel = st.load_rgb(example_run / "out" / "disp1_smoothed.png")[:, :, 0]
    assert np.array_equal(smoothed, quirel)


LEFT, RIGHT = textured_pair(23, 11, 3, 1)
RANGE = {"min_disparity": 0, "max_disparity": 6}
MAP = np.random.default_rng(2).integers(0, 7, size=(11, 23)).astype(np.int32)


def same_match(a, b):
    return all(np.array_equal(x, y) for x, y in zip(a, b))


@pytest.mark.parametrize("left, right", [
    (np.asfortranarray(LEFT), RIGHT),
    (np.flip(np.flip(LEFT, 1).copy(), 1), RIGHT),
    (np.repeat(LEFT, 2, axis=1)[:, ::2], RIGHT),
    (LEFT.astype(np.int64), RIGHT.astype(np.uint16)),
    (LEFT.astype(np.float64), RIGHT.astype(np.float32)),
    (LEFT.astype(">i4"), RIGHT),
    (LEFT.tolist(), RIGHT),
], ids=["fortran order", "reversed strides", "every other column", "wider integers",
        "whole floats", "big-endian", "nested lists"])
def test_arrays_converted_without_loss_give_the_same_maps(left, right):
    assert same_match(st.match(left, right, **RANGE), st.match(LEFT, RIGHT, **RANGE))


@pytest.mark.parametrize("disparity", [
    MAP.astype(np.int64), MAP.astype(np.uint8), MAP.astype(">i2"), MAP.astype(np.float32),
    np.asfortranarray(MAP), MAP.T.copy().T,
], ids=["int64", "uint8", "big-endian int16", "whole floats", "fortran order", "transposed"])
def test_maps_converted_without_loss_smooth_the_same(disparity):
    params = {"min_disparity": 0, "max_disparity": 6}
    assert np.array_equal(st.smooth(LEFT, disparity, **params), st.smooth(LEFT, MAP, **params))


def with_sample(image, value, dtype):
    """The image as dtype, its first sample set to value."""
    changed = image.astype(dtype)
    changed[0, 0, 0] = value
    return changed


@pytest.mark.parametrize("image, message", [
    (with_sample(LEFT, -1, np.int16), r"cannot be read as uint8: its values -1 \.\. \d+ leave 0"),
    (with_sample(LEFT, 256, np.int32), r"its values \d+ \.\. 256 leave 0 \.\. 255"),
    (LEFT + np.float64(0.5), "not whole numbers"),
    (np.where(LEFT > 100, np.nan, 1.0), "not finite"),
    (LEFT.astype(np.complex64), "an array of complex64 cannot be read as uint8"),
    (np.full(LEFT.shape, "a"), "an array of <U1 cannot be read as uint8"),
    (LEFT[:, :, 0], r"an image is an H x W x 3 array; got shape \(11, 23\)"),
    (np.zeros((11, 23, 4), np.uint8), r"got shape \(11, 23, 4\)"),
], ids=["negative", "above 255", "fractions", "nan", "complex", "text", "two dimensions",
        "four channels"])
def test_images_that_would_be_read_wrongly_are_refused(image, message):
    with pytest.raises(ValueError, match="^left: .*" + message):
        st.match(image, RIGHT, **RANGE)


@pytest.mark.parametrize("disparity, message", [
    (MAP.astype(np.uint32) + 2**31, "cannot be read as int32: its values"),
    (MAP + 0.25, "not whole numbers"),
    (MAP[:, :, None], r"a map is an H x W array; got shape \(11, 23, 1\)"),
    (MAP + 300, "the value 30[0-6] at row 0, column 0 lies outside the disparity range 0 .. 255"),
], ids=["beyond int32", "fractions", "three dimensions", "beyond the range"])
def test_maps_that_would_be_read_wrongly_are_refused(disparity, message):
    with pytest.raises(ValueError, match="^disparity: .*" + message):
        st.smooth(LEFT, disparity)


@pytest.mark.parametrize("params, message", [
    ({}, "the disparity range has no default: give min_disparity and max_disparity"),
    ({"min_disparity": 6, "max_disparity": 5},
     "min disparity for image 1 (6) is larger than max disparity for image 1 (5)"),
    (dict(RANGE, radius=-1), "radius must be 0 or more (got -1)"),
    (dict(RANGE, radius_smooth=23170), "radius to smooth occlusions 23170 is too large (at most 23169)"),
    (dict(RANGE, alpha=float("nan")), "alpha must be a finite number (got nan)"),
    (dict(RANGE, truncation_color=2e34),
     "truncations too large: |truncation (color) x (1 - alpha)| + |truncation (gradient) x "
     "alpha| must be at most 1e+32"),
    (dict(RANGE, sigma_color=0.0), "sigma_color must have a non-zero, finite square (got 0)"),
    (dict(RANGE, threads=-2), "threads must be 0 or more (got -2)"),
])
def test_refused_parameters_carry_the_programs_messages(params, message):
    with pytest.raises(ValueError) as refused:
        st.match(LEFT, RIGHT, **params)
    assert str(refused.value) == message


def test_refused_sizes_carry_the_programs_messages():
    with pytest.raises(ValueError) as refused:
        st.match(LEFT, RIGHT[:10], **RANGE)
    assert str(refused.value) == ("image 1 (left) is 23 x 11 but image 2 (right) is 23 x 10; "
                                  "both images must have the same size")
    with pytest.raises(ValueError) as refused:
        st.match(LEFT[:, :1], RIGHT[:, :1], **RANGE)
    assert str(refused.value) == "the images are 1 x 11; they must be at least 2 columns wide"
    with pytest.raises(ValueError) as refused:
        st.smooth(LEFT, MAP[:5])
    assert str(refused.value) == ("the reference image (reference) is 23 x 11 but the disparity "
                                  "map (disparity) is 23 x 5; both must have the same size")


def test_parameters_are_keywords_only():
    with pytest.raises(TypeError):
        st.match(LEFT, RIGHT, 0, 6)


def test_unreadable_files_raise_oserror(tmp_path):
    with pytest.raises(OSError, match="missing.png"):
        st.load_rgb(tmp_path / "missing.png")
    with pytest.raises(OSError, match="Filename extension for .*image.bmp not recognized!"):
        st.load_rgb(tmp_path / "image.bmp")


def test_two_pairs_matched_at_once_from_two_threads_equal_one_at_a_time():
    pairs = [(textured_pair(64, 48, 4, 7), {"min_disparity": 0, "max_disparity": 8}),
             (textured_pair(57, 33, 2, 8), {"min_disparity": -2, "max_disparity": 5, "radius": 2})]
    alone = [st.match(*images, threads=2, **params) for images, params in pairs]
    for _ in range(3):
        results = [None, None]
        start = threading.Barrier(2)

        def run(k):
            start.wait()
            images, params = pairs[k]
            results[k] = st.match(*images, threads=2, **params)

        threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for got, want in zip(results, alone):
            assert got is not None and same_match(got, want)


def test_progress_reports_every_stage_and_its_exception_stops_the_match():
    reports = []
    st.match(LEFT, RIGHT, progress=lambda stage, fraction: reports.append((stage, fraction)),
             **RANGE)
    stages = [stage for k, (stage, _) in enumerate(reports) if k == 0 or reports[k - 1][0] != stage]
    assert stages == ["Getting the disparity map for image 1",
                      "Getting the disparity map for image 2",
                      "Detecting occlusions in depth map for image 1",
                      "Detecting occlusions in image 2", "Filling occlusions in image 1",
                      "Filling occlusions in image 2", "Smoothing occlusions in image 1",
                      "Smoothing occlusions in image 2"]
    assert reports[0][1] == 0.0 and reports[-1][1] == 1.0

    def stop(stage, fraction):
        if stage.startswith("Smoothing") and fraction > 0:
            raise KeyError("stopped")

    with pytest.raises(KeyError, match="stopped"):
        st.match(LEFT, RIGHT, progress=stop, threads=2, **RANGE)


def test_help_shows_the_calls_and_their_parameters():
    assert "match()" in st.__doc__
    for call, words in ((st.match, ["min_disparity", "radius_smooth", "threads", "progress"]),
                        (st.smooth, ["reference", "sigma_color", "min_disparity"]),
                        (st.normalize, ["int((d - min) / (max - min) x 255)"]),
                        (st.load_rgb, ["OSError"])):
        for word in words:
            assert word in call.__doc__
    assert "left_occlusion" in st.MatchResult.__doc__
    assert st.__version__.count(".") == 2


def test_subpixel_match_equals_tolvane_subpixel_pfm(example_run, tmp_path):
    for name in ("left.png", "right.png", "tolvane_input.txt"):
        shutil.copy(example_run / name, tmp_path / name)
    (tmp_path / "out").mkdir()
    subprocess.run([TOLVANE, "--subpixel", "--pfm"], cwd=tmp_path, check=True,
                   capture_output=True)
    left = st.load_rgb(tmp_path / "left.png")
    right = st.load_rgb(tmp_path / "right.png")
    whole = st.match(left, right, min_disparity=0, max_disparity=32, **EXAMPLE_SETTINGS)
    r = st.match(left, right, min_disparity=0, max_disparity=32, subpixel=True,
                 **EXAMPLE_SETTINGS)
    for name, disparity, integral in (("1", r.left_disparity, whole.left_disparity),
                                      ("2", r.right_disparity, whole.right_disparity)):
        assert disparity.dtype == np.float32 and disparity.shape == (288, 384)
        pfm = read_pfm(tmp_path / "out" / f"disp{name}.pfm")
        assert np.array_equal(disparity.view(np.uint32), pfm.view(np.uint32))
        assert np.all(np.abs(disparity - integral) <= 0.5)
        assert np.count_nonzero(disparity != np.round(disparity)) > disparity.size // 4
    assert np.array_equal(r.left_occlusion, whole.left_occlusion)
