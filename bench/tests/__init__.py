# The unit tests of bench/'s report pieces: python3 -m unittest discover -s bench/tests -t bench
