// The precompiled headers' own targets need one source to build them with.
