#pragma once
// The stand-in backend's server list and where lookup, read from the data folder at every
// request so a demo can change them while the server runs:
//   GET /api/servers/public/       <data>/servers.json as it is (404 while it is missing)
//   GET /api/presence/where/?guid= the GUID's record in <data>/presence_where.json (an
//                                  object keyed by GUID); {"server": null} for a GUID not
//                                  in it; 404 while the file is missing (lookup not offered)
#include <httplib.h>

#include <filesystem>

namespace tarvsd::devserver {

// Register before serve_folder, whose catch-all route would answer first.
void register_presence_routes(httplib::Server& server, const std::filesystem::path& data);

// Sample files: seven servers with players on a few, and a where table that places the
// GUID 1234567 on Tarvesh_Siege.
void write_presence_sample(const std::filesystem::path& data);

}  // namespace tarvsd::devserver
