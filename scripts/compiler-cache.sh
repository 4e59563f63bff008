# Sourced by the build scripts: compiles through ccache when it is installed. Paths are
# taken relative to the checkout, so build/ and build-nogui/ (and other checkouts) share
# one cache: the second build of the same sources costs little.
qel_launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  qel_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  # A build folder set up while ccache was there must not keep asking for it.
  qel_launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
