#!/usr/bin/env python3
"""Matches every stereo pair of a folder on a Dask cluster with the stereo_toolkit module.

Layout: each subfolder DIR/NAME holds one rectified pair and its search range:

    DIR/NAME/left.png     the left image (or left.tif, left.tiff, left.jpg, left.jpeg)
    DIR/NAME/right.png    the right image, of the same size
    DIR/NAME/range.txt    the left image's disparity range: "MIN MAX"

Each pair's results go beside it: result.npz holds left_disparity and
right_disparity (int32, the raw signed disparities of tolvane's final maps) and
left_occlusion and right_occlusion (uint8, 255 consistent); with --pfm,
disp1.pfm and disp2.pfm hold the disparities as tolvane --pfm writes them.
Subfolders without a range.txt are left alone.

    dask_match.py DIR                                # a local cluster of 2 processes
    dask_match.py DIR --workers 4 --threads 2
    dask_match.py DIR --scheduler tcp://HOST:8786    # a running cluster

On a running cluster every worker needs the module (installed with the stereo
toolkit) and must see DIR at the same path. Prints one line a pair; the exit
status is 1 when a pair failed, 0 otherwise.
"""

import argparse
import os
import sys

IMAGE_EXTENSIONS = ("png", "tif", "tiff", "jpg", "jpeg", "PNG", "TIF", "TIFF", "JPG", "JPEG")


def find_image(folder, stem):
    for extension in IMAGE_EXTENSIONS:
        path = os.path.join(folder, stem + "." + extension)
        if os.path.exists(path):
            return path
    raise FileNotFoundError(f"{folder}: no {stem} image ({stem}.png, {stem}.tif, ...)")


def read_range(folder):
    with open(os.path.join(folder, "range.txt"), encoding="utf-8") as f:
        words = f.read().split()
    if len(words) != 2:
        raise ValueError(f"{folder}/range.txt: expected MIN MAX, got {' '.join(words)!r}")
    return int(words[0]), int(words[1])


def write_pfm(path, disparities):
    """Writes a map as tolvane --pfm does: float32, little-endian, bottom row first."""
    import numpy

    height, width = disparities.shape
    with open(path, "wb") as f:
        f.write(f"Pf\n{width} {height}\n-1\n".encode("ascii"))
        f.write(numpy.flipud(disparities).astype("<f4").tobytes())


def match_pair(folder, threads, pfm):
    """Matches the pair in folder and writes its results there; runs on a worker."""
    import numpy
    import stereo_toolkit

    min_disparity, max_disparity = read_range(folder)
    left = stereo_toolkit.load_rgb(find_image(folder, "left"))
    right = stereo_toolkit.load_rgb(find_image(folder, "right"))
    result = stereo_toolkit.match(left, right, min_disparity=min_disparity,
                                  max_disparity=max_disparity, threads=threads)
    numpy.savez(os.path.join(folder, "result.npz"), **result._asdict())
    if pfm:
        write_pfm(os.path.join(folder, "disp1.pfm"), result.left_disparity)
        write_pfm(os.path.join(folder, "disp2.pfm"), result.right_disparity)
    height, width = result.left_disparity.shape
    consistent = float(numpy.mean(result.left_occlusion == 255)) * 100
    return (f"{width} x {height}, disparities {min_disparity} .. {max_disparity}, "
            f"{consistent:.1f} % consistent")


def pair_folders(directory):
    return sorted(os.path.join(directory, name) for name in os.listdir(directory)
                  if os.path.isfile(os.path.join(directory, name, "range.txt")))


def main():
    parser = argparse.ArgumentParser(
        description="Matches every stereo pair of a folder on a Dask cluster.",
        epilog="Layout: DIR/NAME/left.png, right.png and range.txt (MIN MAX) for each pair.")
    parser.add_argument("directory", metavar="DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running cluster's scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster (default 2)")
    parser.add_argument("--threads", type=int, default=1,
                        help="threads of each match (default 1: the workers run side by side)")
    parser.add_argument("--pfm", action="store_true",
                        help="also write disp1.pfm and disp2.pfm as tolvane --pfm does")
    args = parser.parse_args()

    try:
        from dask.distributed import Client, LocalCluster, as_completed
    except ImportError:
        sys.exit("dask_match.py needs Dask's distributed scheduler: apt install python3-distributed")

    directory = os.path.abspath(args.directory)
    folders = pair_folders(directory)
    if not folders:
        sys.exit(f"{directory}: no pair (a subfolder with left and right images and range.txt)")

    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        # Loopback only, without the dashboard: nothing is reachable from elsewhere.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    failed = 0
    try:
        futures = client.map(match_pair, folders, threads=args.threads, pfm=args.pfm, pure=False)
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
        client.close()
        if cluster is not None:
            cluster.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
