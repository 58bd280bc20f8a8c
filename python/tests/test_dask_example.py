"""examples/dask_match.py on a local cluster of two worker processes, against single matches.

STEREO_DASK_EXAMPLE names the script, STEREO_EXAMPLES the folder of the example pair,
STEREO_TOLVANE the built tolvane; the build's python folder is on PYTHONPATH.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import zlib

import numpy as np
import pytest

distributed = pytest.importorskip("distributed",
                                  reason="python3-distributed (Dask) is not installed")

import stereo_toolkit as st  # noqa: E402

SCRIPT = os.environ.get("STEREO_DASK_EXAMPLE", "")
EXAMPLES = os.environ.get("STEREO_EXAMPLES", "")
# The module's default settings, entries 9 to 16 of a parameter file.
DEFAULT_SETTINGS = "6 0.99 7 2 0 12 12 25"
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

    # The PFM maps are the files tolvane --pfm writes for the same pair with the module's
    # default settings (tolvane LEFT RIGHT's).
    folder = tmp_path / "example"
    (folder / "tolvane_input.txt").write_text(
        "left.png right.png 0 32 out/disp1.png out/disp2.png out/occ1.png out/occ2.png "
        + DEFAULT_SETTINGS + "\n")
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


def run_script(args, env=None, timeout=600):
    return subprocess.run([sys.executable, SCRIPT, *map(str, args)], capture_output=True,
                          text=True, timeout=timeout, env=env)


def write_pair(folder, rng, stems=("left", "right"), size=(9, 20), shift=2):
    """A random scene seen from two places, shift columns apart."""
    folder.mkdir(parents=True, exist_ok=True)
    height, width = size
    scene = rng.integers(0, 256, size=(height, width + shift, 3), dtype=np.uint8)
    write_png(folder / (stems[0] + ".png"), scene[:, shift:])
    write_png(folder / (stems[1] + ".png"), scene[:, :width])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def environment_without_toolkit(tmp_path):
    """An environment whose interpreter finds a stereo_toolkit that fails to import."""
    stub = tmp_path / "stub"
    stub.mkdir()
    (stub / "stereo_toolkit.py").write_text(
        "raise ImportError(\"No module named 'stereo_toolkit'\")\n")
    return dict(os.environ, PYTHONPATH=str(stub))


@pytest.fixture
def scheduler():
    """A scheduler on the loopback, without workers: yields its address and a function that
    starts a worker (with the given environment) and waits until it has joined."""
    address = f"tcp://127.0.0.1:{free_port()}"
    processes = [subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", address.rsplit(":", 1)[1], "--no-dashboard"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]

    def add_worker(env):
        processes.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nworkers", "1",
             "--nthreads", "1", "--no-dashboard"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env))
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(1, timeout=60)

    try:
        with distributed.Client(address, timeout=60):  # waits until the scheduler listens
            pass
        yield address, add_worker
    finally:
        for process in reversed(processes):
            process.terminate()
            process.wait(timeout=60)


# Debian's Dask on its Tornado warns about its own event loop set-up.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_each_bad_input_gets_one_line_and_its_status(tmp_path, scheduler):
    rng = np.random.default_rng(6)
    pairs = tmp_path / "pairs"
    write_pair(pairs / "good", rng)
    (pairs / "good" / "range.txt").write_text("0 4\n")
    (tmp_path / "empty").mkdir()
    (tmp_path / "file").write_text("")
    address, add_worker = scheduler
    unused = f"tcp://127.0.0.1:{free_port()}"
    without_toolkit = environment_without_toolkit(tmp_path)

    cases = [
        ("no such folder", [tmp_path / "absent"], None, 2,
         f"dask_match.py: {tmp_path / 'absent'}: no such folder"),
        ("a file", [tmp_path / "file"], None, 2,
         f"dask_match.py: {tmp_path / 'file'}: not a folder"),
        ("no pair", [tmp_path / "empty"], None, 1,
         f"dask_match.py: {tmp_path / 'empty'}: no pair (a subfolder with left and right images "
         "and range.txt, or im0, im1 and calib.txt)"),
        ("module missing here", [pairs], without_toolkit, 3,
         "dask_match.py: the module stereo_toolkit is missing: install the stereo toolkit, or put "
         "its python folder on PYTHONPATH"),
        ("not an address", [pairs, "--scheduler", "nowhere", "--timeout", 2], None, 2,
         "dask_match.py: nowhere is no scheduler address (tcp://HOST:PORT): missing port number "
         "in address 'nowhere'"),
        ("no scheduler there", [pairs, "--scheduler", unused, "--timeout", 2], None, 4,
         f"dask_match.py: cannot reach the scheduler {unused} within 2 s"),
        ("a scheduler without workers", [pairs, "--scheduler", address, "--timeout", 2], None, 4,
         f"dask_match.py: no worker joined the scheduler {address} within 2 s (start some with: "
         f"dask worker {address})"),
    ]
    for name, args, env, status, message in cases:
        run = run_script(args, env=env)
        got = (run.returncode, run.stderr.splitlines(), run.stdout)
        assert got == (status, [message], ""), name
    assert not (pairs / "good" / "result.npz").exists()

    # A worker without the module: one line before anything is submitted, not one a pair.
    add_worker(without_toolkit)
    run = run_script([pairs, "--scheduler", address, "--timeout", 60])
    assert run.returncode == 3
    assert run.stdout == ""
    assert len(run.stderr.splitlines()) == 1, run.stderr
    assert run.stderr.startswith("dask_match.py: the module stereo_toolkit is missing on 1 of 1 "
                                 "workers (first tcp://127.0.0.1:")
    assert run.stderr.endswith("): install the stereo toolkit there\n")
    assert not (pairs / "good" / "result.npz").exists()


def test_a_folder_with_images_but_no_range_is_noted_and_skipped(tmp_path):
    rng = np.random.default_rng(7)
    write_pair(tmp_path / "good", rng)
    (tmp_path / "good" / "range.txt").write_text("0 4\n")
    write_pair(tmp_path / "no_range", rng)
    write_pair(tmp_path / "no_calib", rng, stems=("im0", "im1"))
    (tmp_path / "notes").mkdir()  # no images: no pair, no note
    run = run_script([tmp_path, "--workers", "1"])
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines()[0].startswith("good: 20 x 9, disparities 0 .. 4, ")
    assert len(run.stdout.splitlines()) == 1
    assert run.stderr.splitlines() == [
        "dask_match.py: no_calib: skipped, no calib.txt (im0, im1 and calib.txt with ndisp)",
        "dask_match.py: no_range: skipped, no range.txt (left, right and range.txt: MIN MAX)"]
    assert not (tmp_path / "no_range" / "result.npz").exists()
    assert not (tmp_path / "no_calib" / "result.npz").exists()


def test_middlebury_scenes_are_matched_over_0_to_ndisp_minus_1_as_tolvane_does(tmp_path):
    rng = np.random.default_rng(8)
    scenes = {"Narrow": 6, "Wide": 16}
    for name, ndisp in scenes.items():
        write_pair(tmp_path / name, rng, stems=("im0", "im1"), size=(15, 30), shift=3)
        (tmp_path / name / "calib.txt").write_text(
            f"cam0=[700 0 15; 0 700 7; 0 0 1]\ndoffs=0\nbaseline=100\nwidth=30\nheight=15\n"
            f"ndisp={ndisp}\nvmin=1\nvmax=5\n")
    write_pair(tmp_path / "own", rng)
    (tmp_path / "own" / "range.txt").write_text("0 5\n")

    run = run_script([tmp_path, "--workers", "2", "--pfm", "--name", "X"])
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert [line.split(":")[0] for line in lines] == ["Narrow", "Wide", "own"]
    for (name, ndisp), line in zip(scenes.items(), lines):
        folder = tmp_path / name
        assert line.startswith(f"{name}: 30 x 15, disparities 0 .. {ndisp - 1}, ")
        single = st.match(st.load_rgb(folder / "im0.png"), st.load_rgb(folder / "im1.png"),
                          min_disparity=0, max_disparity=ndisp - 1)
        with np.load(folder / "result.npz") as result:
            for field in single._fields:
                assert np.array_equal(result[field], getattr(single, field)), (name, field)
        float((folder / "timeX.txt").read_text())

        # The files tolvane --middlebury X writes with the module's default settings.
        (folder / "t").mkdir()
        (folder / "tolvane_input.txt").write_text(
            f"im0.png\nim1.png\n0\n{ndisp - 1}\nt/d1.png\nt/d2.png\nt/o1.png\nt/o2.png\n"
            + DEFAULT_SETTINGS.replace(" ", "\n") + "\n")
        subprocess.run([TOLVANE, "--middlebury", "X"], cwd=folder, check=True,
                       capture_output=True)
        for pfm in ("disp0X.pfm", "disp1X.pfm"):
            assert (folder / pfm).read_bytes() == (folder / "t" / pfm).read_bytes(), (name, pfm)
    # The other layout in the same folder keeps its own names.
    assert sorted(p.name for p in (tmp_path / "own").glob("*.pfm")) == ["disp1.pfm", "disp2.pfm"]
