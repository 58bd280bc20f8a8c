"""examples/dask_match.py on a local cluster of two worker processes, against single matches.

STEREO_DASK_EXAMPLE names the script, STEREO_EXAMPLES the folder of the example pair,
STEREO_TOLVANE the built tolvane; the build's python folder is on PYTHONPATH.
"""

import os
import shutil
import struct
import subprocess
import sys
import zlib

import numpy as np
import pytest

pytest.importorskip("distributed", reason="python3-distributed (Dask) is not installed")

import stereo_toolkit as st  # noqa: E402

SCRIPT = os.environ.get("STEREO_DASK_EXAMPLE", "")
EXAMPLES = os.environ.get("STEREO_EXAMPLES", "")
TOLVANE = os.environ.get("STEREO_TOLVANE", "")


def write_png(path, image):
    """An H x W x 3 uint8 image as an 8-bit RGB PNG file, rows unfiltered."""
    height, width, _ = image.shape
    rows = b"".join(b"\0" + image[i].tobytes() for i in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                   0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def test_every_pair_matched_on_two_workers_equals_a_single_match(tmp_path):
    rng = np.random.default_rng(4)
    pairs = {"example": (0, 32), "narrow": (0, 5), "signed": (-3, 4)}
    for name, (low, high) in pairs.items():
        folder = tmp_path / name
        folder.mkdir()
        (folder / "range.txt").write_text(f"{low} {high}\n")
        if name == "example":
            for side in ("left", "right"):
                shutil.copy(os.path.join(EXAMPLES, side + ".png"), folder / (side + ".png"))
        else:
            scene = rng.integers(0, 256, size=(21, 40, 3), dtype=np.uint8)
            write_png(folder / "left.png", scene[:, 3:37])
            write_png(folder / "right.png", scene[:, 0:34])
    (tmp_path / "notes").mkdir()  # a folder without range.txt is no pair

    run = subprocess.run([sys.executable, SCRIPT, str(tmp_path), "--workers", "2", "--pfm"],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert [line.split(":")[0] for line in lines] == sorted(pairs)

    for name, (low, high) in pairs.items():
        folder = tmp_path / name
        single = st.match(st.load_rgb(folder / "left.png"), st.load_rgb(folder / "right.png"),
                          min_disparity=low, max_disparity=high)
        with np.load(folder / "result.npz") as result:
            assert sorted(result.files) == sorted(single._fields)
            for field in single._fields:
                assert np.array_equal(result[field], getattr(single, field)), (name, field)
                assert result[field].dtype == getattr(single, field).dtype
        height, width = single.left_disparity.shape
        assert any(line.startswith(f"{name}: {width} x {height}, disparities {low} .. {high}, ")
                   for line in lines)

    # The PFM maps are the files tolvane --pfm writes for the same pair.
    folder = tmp_path / "example"
    shutil.copy(os.path.join(EXAMPLES, "tolvane_input.txt"), folder / "tolvane_input.txt")
    (folder / "out").mkdir()
    subprocess.run([TOLVANE, "--pfm"], cwd=folder, check=True, capture_output=True)
    for name in ("disp1.pfm", "disp2.pfm"):
        assert (folder / name).read_bytes() == (folder / "out" / name).read_bytes()


def test_a_failing_pair_is_reported_and_the_others_matched(tmp_path):
    rng = np.random.default_rng(5)
    for name, text in (("good", "0 4\n"), ("inverted", "4 0\n")):
        folder = tmp_path / name
        folder.mkdir()
        (folder / "range.txt").write_text(text)
        scene = rng.integers(0, 256, size=(9, 20, 3), dtype=np.uint8)
        write_png(folder / "left.png", scene[:, 2:18])
        write_png(folder / "right.png", scene[:, 0:16])
    run = subprocess.run([sys.executable, SCRIPT, str(tmp_path), "--workers", "2"],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 1
    lines = run.stdout.splitlines()
    assert len(lines) == 2
    assert lines[0].startswith("good: 16 x 9, disparities 0 .. 4, ")
    assert lines[1] == ("inverted: failed: min disparity for image 1 (4) is larger than max "
                        "disparity for image 1 (0)")
    assert (tmp_path / "good" / "result.npz").exists()
    assert not (tmp_path / "inverted" / "result.npz").exists()
