// Appended to the node build. A program may be named as a FIFO or a pipe (bash's <(...)),
// which cannot be read at a position: such a file is read as a stream, from where it stands.
(function () {
  var openAtPosition = FS.open;
  FS.open = function (path, flags, mode) {
    var stream = openAtPosition(path, flags, mode);
    if (stream.nfd !== undefined && !require('fs').fstatSync(stream.nfd).isFile()) {
      stream.seekable = false;
    }
    return stream;
  };
})();
