// The window marks the root with the stored theme before this document starts; in
// browser mode the server answers this path with that same marking. Nothing to do here.
