# The two programs and their end-to-end tests.
