"""load_rgb on files the readers refuse: nothing printed, and an OSError whose message holds the
lines tolvane prints on standard error for the same file (libpng's, libjpeg's or libtiff's
messages, then the reader's own).

STEREO_TOLVANE names the built tolvane; the build's python folder is on PYTHONPATH.
"""

import os
import struct
import subprocess
import zlib

import pytest

import stereo_toolkit as st

TOLVANE = os.environ.get("STEREO_TOLVANE", "")


def png_with_broken_header_crc():
    """A 1 x 1 PNG whose IHDR chunk has a wrong CRC."""
    ihdr = b"IHDR" + struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + ihdr
            + struct.pack(">I", zlib.crc32(ihdr) ^ 1))


@pytest.mark.parametrize("name, contents, lines", [
    ("bad.png", png_with_broken_header_crc(), ["libpng error: IHDR: CRC error"]),
    ("text.jpg", b"left.png right.png\n", ["Not a JPEG file: starts with 0x6c 0x65"]),
    ("text.tif", b"left.png right.png\n", ["Not a TIFF or MDI file"]),
])
def test_refused_file_prints_nothing_and_raises_the_programs_message(tmp_path, capfd, name,
                                                                     contents, lines):
    path = tmp_path / name
    path.write_bytes(contents)
    capfd.readouterr()
    with pytest.raises(OSError) as failure:
        st.load_rgb(path)
    assert capfd.readouterr() == ("", "")
    message = str(failure.value)
    for line in lines:
        assert line in message

    # tolvane, reading the file as its left image, prints the same lines.
    (tmp_path / "tolvane_input.txt").write_text(
        f"{path} {path} 0 2 d1.png d2.png o1.png o2.png 1 0.9 7 2 0 1 9 25.5\n")
    run = subprocess.run([TOLVANE], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 1
    assert run.stderr == message + "\n"
