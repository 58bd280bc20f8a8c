# The image library: the extension dispatch and the TIFF, PNG and JPEG readers and writers.
