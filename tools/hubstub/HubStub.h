#pragma once

#include "HubRepos.h"

#include "standin/HttpServer.h"

// The model hub's endpoints on a stand-in server: revisions, model file listing and download,
// dataset id, dataset tree pages (with Code) and dataset file download. The repositories must
// outlive the server and stay unchanged while it runs.
void installHubRoutes(standin::HttpServer &server, const HubRepos *repos);
