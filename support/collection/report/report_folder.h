// report_folder.h: a folder of the report tree, for a grouping item of the collection script
// or a group of a job's results. Written as "FolderNode".
//
//   cFolder* folder = root.appendChild(std::make_unique<cFolder>());
//   folder->setShortDesc(L"Network Status");
#pragma once
#include "support/collection/report/report_node.h"

class cFolder : public cNode {
public:
    int32_t kind() const noexcept override { return 2; }
};
