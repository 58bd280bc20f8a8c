"""The Python module's calibration, depth, point cloud and disparity range calls: their values
against the formulas, the PLY file read back, and their refusals. The build's python folder is
on PYTHONPATH (CTest sets it).
"""

import numpy as np
import pytest

import stereo_toolkit as st

CALIB_TEXT = """cam0=[713.189 0 356.021; 0 713.189 238.263; 0 0 1]
cam1=[713.189 0 387.361; 0 713.189 238.263; 0 0 1]
doffs=31.34
baseline=178.089
width=707
height=481
ndisp=65
isint=0
vmin=9
vmax=55
dyavg=0.102
dymax=0.481
"""


def hand_calibration():
    return st.Calibration(focal=100.0, baseline=0.3, doffs=2.0, cx=1.5, cy=0.75)


def test_read_calibration_reads_fields_and_names_faults(tmp_path):
    path = tmp_path / "calib.txt"
    path.write_text(CALIB_TEXT)
    c = st.read_calibration(path)
    assert (c.focal, c.cx, c.cy) == (713.189, 356.021, 238.263)
    assert (c.baseline, c.doffs, c.ndisp, c.width, c.height) == (178.089, 31.34, 65, 707, 481)
    broken = tmp_path / "broken.txt"
    broken.write_text(CALIB_TEXT.replace("doffs=31.34\n", ""))
    with pytest.raises(ValueError, match=r"broken.txt: no doffs$"):
        st.read_calibration(broken)
    with pytest.raises(OSError, match="cannot read calibration file"):
        st.read_calibration(tmp_path / "missing.txt")


def test_depth_follows_the_formula():
    disparity = np.array([[10.0, 20.5, -2.0], [np.inf, 4.25, 0.0]], dtype=np.float32)
    z = st.depth(disparity, hand_calibration())
    assert z.dtype == np.float32 and z.shape == (2, 3)
    want = np.array([[30.0 / 12.0, 30.0 / 22.5, np.inf], [np.inf, 30.0 / 6.25, 15.0]])
    np.testing.assert_array_equal(z, want.astype(np.float32))
    # Integer maps are taken too.
    np.testing.assert_array_equal(st.depth(np.array([[10, -3]]), hand_calibration()),
                                  np.array([[30.0 / 12.0, np.inf]], dtype=np.float32))
    with pytest.raises(ValueError, match=r"focal length must be a finite number above 0 \(got 0\)"):
        st.depth(disparity, st.Calibration(focal=0.0, baseline=1.0))
    with pytest.raises(ValueError, match="H x W"):
        st.depth(np.zeros(4), hand_calibration())


def read_ply(path):
    """The header lines and the vertices of a binary little-endian PLY file."""
    data = path.read_bytes()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    header = data[:end].decode().splitlines()
    vertex = np.dtype([("x", "<f4"), ("y", "<f4"), ("z", "<f4"),
                       ("red", "u1"), ("green", "u1"), ("blue", "u1")])
    return header, np.frombuffer(data[end:], dtype=vertex)


@pytest.mark.parametrize("with_occlusion", [False, True])
def test_points_match_the_formulas_and_read_back_from_ply(tmp_path, with_occlusion):
    disparity = np.array([[10.0, 20.5, -2.0, -3.0], [np.inf, 4.25, np.nan, 0.0]], dtype=np.float32)
    image = np.arange(24, dtype=np.uint8).reshape(2, 4, 3) * 10
    occlusion = np.array([[0, 255, 255, 255], [255, 255, 255, 128]], dtype=np.uint8)
    xyz, rgb = st.points(disparity, image, hand_calibration(),
                         occlusion if with_occlusion else None)
    want_xyz, want_rgb = [], []
    for i in range(2):
        for j in range(4):
            d = float(disparity[i, j])
            if not np.isfinite(d) or d + 2.0 <= 0 or (with_occlusion and occlusion[i, j] != 255):
                continue
            z = 30.0 / (d + 2.0)
            want_xyz.append([((j - 1.5) * z) / 100.0, ((i - 0.75) * z) / 100.0, z])
            want_rgb.append(image[i, j])
    want_xyz = np.array(want_xyz).astype(np.float32)
    np.testing.assert_array_equal(xyz, want_xyz)
    np.testing.assert_array_equal(rgb, np.array(want_rgb, dtype=np.uint8))
    assert len(xyz) == (2 if with_occlusion else 4)

    path = tmp_path / "points.ply"
    st.write_ply(path, xyz, rgb)
    header, vertices = read_ply(path)
    assert header == ["ply", "format binary_little_endian 1.0", f"element vertex {len(xyz)}",
                      "property float x", "property float y", "property float z",
                      "property uchar red", "property uchar green", "property uchar blue",
                      "end_header"]
    np.testing.assert_array_equal(np.stack([vertices["x"], vertices["y"], vertices["z"]], 1),
                                  want_xyz)
    np.testing.assert_array_equal(np.stack([vertices["red"], vertices["green"],
                                            vertices["blue"]], 1), rgb)


def test_write_ply_refuses_mismatched_arrays(tmp_path):
    with pytest.raises(ValueError, match="colours"):
        st.write_ply(tmp_path / "p.ply", np.zeros((3, 3)), np.zeros((2, 3), dtype=np.uint8))
    with pytest.raises(OSError, match="cannot write PLY file"):
        st.write_ply(tmp_path / "no" / "p.ply", np.zeros((0, 3)), np.zeros((0, 3), np.uint8))


def shifted_pair(width, height, shift, seed):
    """Random blocks of 2 .. 32 pixels, the larger ones stronger as in a photograph; the right
    image sees the texture `shift` columns further."""
    rng = np.random.default_rng(seed)
    spare = 64
    texture = np.zeros((height, width + 2 * spare, 3), dtype=np.int32)
    for block in (2, 4, 8, 16, 32):
        coarse = rng.integers(0, 3 * block + 1,
                              size=(height // block + 1, (width + 2 * spare) // block + 1, 3))
        texture += np.repeat(np.repeat(coarse, block, 0), block, 1)[:height, :width + 2 * spare]
    texture = texture.astype(np.uint8)
    left = np.ascontiguousarray(texture[:, spare:spare + width])
    right = np.ascontiguousarray(texture[:, spare + shift:spare + shift + width])
    return left, right


@pytest.mark.parametrize("shift", [14, -19])
def test_estimate_disparity_range_covers_the_shift(shift):
    left, right = shifted_pair(256, 96, shift, 4)
    low, high = st.estimate_disparity_range(left, right)
    assert low <= shift <= high
    assert high - low + 1 <= 1.5 * abs(shift) + 16
    assert st.estimate_disparity_range(left, right, threads=1) == (low, high)


def test_estimate_disparity_range_refuses_a_blank_pair():
    blank = np.full((40, 80, 3), 90, dtype=np.uint8)
    with pytest.raises(ValueError, match="no texture"):
        st.estimate_disparity_range(blank, blank)
    with pytest.raises(ValueError, match="same size"):
        st.estimate_disparity_range(blank, blank[:, :40])
