#!/usr/bin/env python3
"""Matches every stereo pair of a folder on a Dask cluster with the stereo_toolkit module.

Each subfolder DIR/NAME holds one rectified pair, in either of two layouts:

    DIR/NAME/left.png     the left image (or left.tif, left.tiff, left.jpg, left.jpeg)
    DIR/NAME/right.png    the right image, of the same size
    DIR/NAME/range.txt    the left image's disparity range: "MIN MAX"

or Middlebury's (a scene of the Middlebury 2014 stereo data, say):

    DIR/NAME/im0.png      the left image
    DIR/NAME/im1.png      the right image
    DIR/NAME/calib.txt    with a line ndisp=N: the range is 0 .. N - 1

Each pair's results go beside it: result.npz holds left_disparity and
right_disparity (int32, the raw signed disparities of tolvane's final maps) and
left_occlusion and right_occlusion (uint8, 255 consistent). With --pfm the
disparities also go into PFM files as tolvane writes them: disp1.pfm and
disp2.pfm (as tolvane --pfm) in the first layout, disp0NAME.pfm and
disp1NAME.pfm with the match's seconds in timeNAME.txt (as tolvane --middlebury
NAME, NAME from --name, empty by default) in Middlebury's, which
ravlin --dataset DIR --name NAME scores.

A subfolder with a left image (left.* or im0.*) but no range.txt or calib.txt
is skipped with a note on standard error; other subfolders are no pairs and are
left alone.

    dask_match.py DIR                                # a local cluster of 2 processes
    dask_match.py DIR --workers 4 --threads 2
    dask_match.py DIR --scheduler tcp://HOST:8786    # a running cluster

On a running cluster every worker needs the module (installed with the stereo
toolkit) and must see DIR at the same path. Prints one line a pair on standard
output, problems as one line each on standard error. Exit status: 0 when every
pair was matched, 1 when a pair failed or DIR holds no pair, 2 for a bad
command line or a DIR that is not a folder, 3 when a module is missing (Dask's
distributed here, stereo_toolkit or NumPy here or on a worker), 4 when the
scheduler cannot be reached or no worker joins it within --timeout seconds.
"""

import argparse
import logging
import os
import sys
import time

IMAGE_EXTENSIONS = ("png", "tif", "tiff", "jpg", "jpeg", "PNG", "TIF", "TIFF", "JPG", "JPEG")
PROGRAM = "dask_match.py"
# The modules that match_pair imports on the workers.
WORKER_MODULES = ("numpy", "stereo_toolkit")
STATUS_FAILED, STATUS_USAGE, STATUS_MODULE, STATUS_CLUSTER = 1, 2, 3, 4


class Stop(Exception):
    """Ends the run with a one-line message on standard error and an exit status."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def image_of(folder, stem):
    """The path of the image stem.* in folder, or None."""
    for extension in IMAGE_EXTENSIONS:
        path = os.path.join(folder, stem + "." + extension)
        if os.path.isfile(path):
            return path
    return None


def find_image(folder, stem):
    path = image_of(folder, stem)
    if path is None:
        raise FileNotFoundError(f"{folder}: no {stem} image ({stem}.png, {stem}.tif, ...)")
    return path


def read_range(folder):
    with open(os.path.join(folder, "range.txt"), encoding="utf-8") as f:
        words = f.read().split()
    if len(words) != 2:
        raise ValueError(f"{folder}/range.txt: expected MIN MAX, got {' '.join(words)!r}")
    return int(words[0]), int(words[1])


def read_ndisp_range(folder):
    """0 .. ndisp - 1 from a Middlebury calib.txt."""
    path = os.path.join(folder, "calib.txt")
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.partition("=")
            if key.strip() == "ndisp":
                return 0, int(value) - 1
    raise ValueError(f"{path}: no ndisp=N line")


def write_pfm(path, disparities):
    """Writes a map as tolvane --pfm does: float32, little-endian, bottom row first."""
    import numpy

    height, width = disparities.shape
    with open(path, "wb") as f:
        f.write(f"Pf\n{width} {height}\n-1\n".encode("ascii"))
        f.write(numpy.flipud(disparities).astype("<f4").tobytes())


def match_pair(folder, layout, threads, pfm, name):
    """Matches the pair in folder and writes its results there; runs on a worker."""
    import numpy
    import stereo_toolkit

    start = time.perf_counter()
    if layout == "middlebury":
        min_disparity, max_disparity = read_ndisp_range(folder)
        stems = ("im0", "im1")
    else:
        min_disparity, max_disparity = read_range(folder)
        stems = ("left", "right")
    left = stereo_toolkit.load_rgb(find_image(folder, stems[0]))
    right = stereo_toolkit.load_rgb(find_image(folder, stems[1]))
    result = stereo_toolkit.match(left, right, min_disparity=min_disparity,
                                  max_disparity=max_disparity, threads=threads)
    numpy.savez(os.path.join(folder, "result.npz"), **result._asdict())
    if pfm:
        files = (f"disp0{name}.pfm", f"disp1{name}.pfm") if layout == "middlebury" else (
            "disp1.pfm", "disp2.pfm")
        write_pfm(os.path.join(folder, files[0]), result.left_disparity)
        write_pfm(os.path.join(folder, files[1]), result.right_disparity)
        if layout == "middlebury":
            with open(os.path.join(folder, f"time{name}.txt"), "w", encoding="ascii") as f:
                f.write("%.3f\n" % (time.perf_counter() - start))
    height, width = result.left_disparity.shape
    consistent = float(numpy.mean(result.left_occlusion == 255)) * 100
    return (f"{width} x {height}, disparities {min_disparity} .. {max_disparity}, "
            f"{consistent:.1f} % consistent")


def missing_modules(names=WORKER_MODULES):
    """The modules of names that cannot be imported here; also runs on the workers."""
    import importlib

    missing = []
    for module in names:
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append(module)
    return missing


def pair_folders(directory):
    """The pairs of directory as (folder, layout), and a note for each folder skipped."""
    try:
        names = sorted(os.listdir(directory))
    except FileNotFoundError:
        raise Stop(STATUS_USAGE, f"{directory}: no such folder") from None
    except NotADirectoryError:
        raise Stop(STATUS_USAGE, f"{directory}: not a folder") from None
    except OSError as error:
        raise Stop(STATUS_USAGE, f"{directory}: {error.strerror}") from None
    pairs, notes = [], []
    for name in names:
        folder = os.path.join(directory, name)
        if not os.path.isdir(folder):
            continue
        if os.path.isfile(os.path.join(folder, "range.txt")):
            pairs.append((folder, "pair"))
        elif image_of(folder, "im0") is not None:
            if os.path.isfile(os.path.join(folder, "calib.txt")):
                pairs.append((folder, "middlebury"))
            else:
                notes.append(f"{name}: skipped, no calib.txt (im0, im1 and calib.txt with ndisp)")
        elif image_of(folder, "left") is not None:
            notes.append(f"{name}: skipped, no range.txt (left, right and range.txt: MIN MAX)")
    return pairs, notes


def connect(args):
    """The client and, without --scheduler, its local cluster, with a worker ready."""
    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        try:
            client = Client(args.scheduler, timeout=args.timeout)
        except ValueError as error:
            raise Stop(STATUS_USAGE, f"{args.scheduler} is no scheduler address "
                       f"(tcp://HOST:PORT): {error}") from None
        except (OSError, TimeoutError) as error:
            reason = "" if "Timed out" in str(error) else f": {error}"
            raise Stop(STATUS_CLUSTER, f"cannot reach the scheduler {args.scheduler} within "
                       f"{args.timeout:g} s{reason}") from None
        cluster = None
    else:
        # Loopback only, without the dashboard: nothing is reachable from elsewhere.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        client.wait_for_workers(1, timeout=args.timeout)
    except (OSError, TimeoutError):
        address = args.scheduler or client.scheduler.address
        close(client, cluster)
        raise Stop(STATUS_CLUSTER, f"no worker joined the scheduler {address} within "
                   f"{args.timeout:g} s (start some with: dask worker {address})") from None
    return client, cluster


def close(client, cluster):
    client.close()
    if cluster is not None:
        cluster.close()


def check_workers(client):
    """Stops the run when a worker lacks a module that match_pair imports."""
    lacking = {worker: missing for worker, missing in client.run(missing_modules).items()
               if missing}
    if lacking:
        modules = sorted({module for missing in lacking.values() for module in missing})
        workers = sorted(lacking)
        raise Stop(STATUS_MODULE, f"the module {', '.join(modules)} is missing on "
                   f"{len(workers)} of {len(client.scheduler_info()['workers'])} workers "
                   f"(first {workers[0]}): install the stereo toolkit there")


def run(args):
    directory = os.path.abspath(args.directory)
    pairs, notes = pair_folders(directory)
    for note in notes:
        print(f"{PROGRAM}: {note}", file=sys.stderr)
    if not pairs:
        raise Stop(STATUS_FAILED, f"{directory}: no pair (a subfolder with left and right images "
                   "and range.txt, or im0, im1 and calib.txt)")

    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        raise Stop(STATUS_MODULE, "Dask's distributed scheduler is missing: apt install "
                   "python3-distributed") from None
    if not args.scheduler:
        # The local cluster's workers import what this interpreter does.
        missing = missing_modules()
        if missing:
            raise Stop(STATUS_MODULE, f"the module {', '.join(missing)} is missing: install the "
                       "stereo toolkit, or put its python folder on PYTHONPATH")
    # Dask's own log lines would repeat what the one-line messages say.
    logging.getLogger("distributed").setLevel(logging.CRITICAL)

    from dask.distributed import as_completed

    client, cluster = connect(args)
    failed = 0
    try:
        check_workers(client)
        folders = [folder for folder, _ in pairs]
        futures = client.map(match_pair, folders, [layout for _, layout in pairs],
                             threads=args.threads, pfm=args.pfm, name=args.name, pure=False)
        names = {future.key: os.path.basename(folder) for future, folder in zip(futures, folders)}
        lines = {}
        for future in as_completed(futures):
            name = names[future.key]
            if future.status == "error":
                failed += 1
                lines[name] = f"{name}: failed: {future.exception()}"
            else:
                lines[name] = f"{name}: {future.result()}"
        for name in sorted(lines):
            print(lines[name])
    finally:
        close(client, cluster)
    return STATUS_FAILED if failed else 0


def main():
    parser = argparse.ArgumentParser(
        description="Matches every stereo pair of a folder on a Dask cluster.",
        epilog="Layouts: DIR/NAME/left.png, right.png and range.txt (MIN MAX), or Middlebury's "
               "DIR/NAME/im0.png, im1.png and calib.txt (ndisp=N: range 0 .. N - 1). Exit "
               "status: 0 all matched, 1 a pair failed or no pair, 2 bad command line or DIR, "
               "3 a module missing, 4 no scheduler or no worker within --timeout.")
    parser.add_argument("directory", metavar="DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running cluster's scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster (default 2)")
    parser.add_argument("--threads", type=int, default=1,
                        help="threads of each match (default 1: the workers run side by side)")
    parser.add_argument("--pfm", action="store_true",
                        help="also write the disparities as PFM files as tolvane does")
    parser.add_argument("--name", default="",
                        help="with --pfm, Middlebury scenes get disp0NAME.pfm, disp1NAME.pfm and "
                             "timeNAME.txt (default: disp0.pfm, disp1.pfm, time.txt)")
    parser.add_argument("--timeout", type=float, default=60.0, metavar="SECONDS",
                        help="how long to wait for the scheduler and a first worker (default 60)")
    args = parser.parse_args()
    if args.timeout <= 0:
        parser.error("--timeout must be more than 0 seconds")
    if args.workers < 1:
        parser.error("--workers must be 1 or more")
    try:
        return run(args)
    except Stop as stop:
        print(f"{PROGRAM}: {stop}", file=sys.stderr)
        return stop.status


if __name__ == "__main__":
    sys.exit(main())
