// The process's configuration block and the graphics library's loader.
//
// Each library keeps one configuration block per process (`hCfg`) with the
// model name it was loaded for (`CfgModel`), hands it to every devmode of
// that model and replaces it when a devmode of another model asks. The
// process state, the model test and the discarding are shared by the three
// libraries; how a block is obtained differs: the job and interface
// libraries go through the plug-in function table, the graphics library
// (namespace vn::graph below) reads the cache that those two wrote and
// never parses a PDD.
#pragma once

#include "config/cfgblock.h"
#include "records/devmode.h"
#include "vnplat/types.h"

// The loaded block (header and section blocks), or 0.
extern HGLOBAL hCfg;
// An allocated ANSI copy of the loaded block's model name (section 13), or
// NULL. It describes hCfg only: it is cleared whenever the block is
// discarded.
extern LPSTR CfgModel;

// 1 when CfgModel is set and equals the devmode's model name (at most 32
// characters) exactly, with the same length.
BOOL ValidCfgModel(const DRIVERDEVMODE* dm);
// Replaces CfgModel with a copy of the block's section-13 text; 0 (and
// CfgModel NULL) when the block has no model name or the copy cannot be
// allocated.
BOOL SetCfgModel(const CfgHeader* lockedHeader);
// Does nothing; 1.
BOOL BuildTreeConfig(DRIVERDEVMODE* dm);
// Frees the loaded block with its sections and clears hCfg, CfgModel and,
// when a devmode is given, its configuration handle. Runs with NULL when
// the library is unloaded.
void DiscardDeviceInfo(DRIVERDEVMODE* dm);

namespace vn::graph {

// Hands the devmode the process's block for its model: 1 with the
// devmode's configuration handle set to hCfg when the block for the
// devmode's model is loaded or can be loaded (the PDD path, or without one
// the owner's, names the printer's cache); else 0 with the handle cleared
// and no block loaded. A block without a model name is never kept.
BOOL RetrieveDeviceInfo(DRIVERDEVMODE* dm, LPCWSTR pddPath);

// Loads the block by the devmode's platform code: from printer data
// "BDD_Data" of the devmode's printer on 7, 8 and 10, else from the cache
// file beside the PDD. When hCfg is already loaded for the devmode's model
// it is only handed out; a block of another model is discarded first.
// 1 with the devmode's configuration handle (and hCfg) set, else 0 with the
// handle cleared. The loaded block's model name is recorded.
BOOL LoadCfgInfo(DRIVERDEVMODE* dm, LPCWSTR pddPath);
BOOL LoadFileCfgInfo(DRIVERDEVMODE* dm, LPCWSTR pddPath);
BOOL LoadRegistryCfgInfo(DRIVERDEVMODE* dm, LPCWSTR pddPath, DWORD unused = 0);

// Loads the stored form from the mapped cache file into a locked header
// block without sections (CFG_LoadStoredForm); 1, or 0 with no section
// left allocated.
BOOL ReadCfgBinary(CfgHeader* lockedHeader, LPCWSTR cacheFile);

}  // namespace vn::graph
