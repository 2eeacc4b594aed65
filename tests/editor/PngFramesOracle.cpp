// The codec tests' reference decoder, built into this binary too.
#include "../pngimage/LibpngOracle.cpp"
