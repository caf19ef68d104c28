// Sample data for the readers' less common paths: a repeating texture, a
// texture whose side file asks for compression, a model with a chain of
// lower-detail levels (one gzipped), and a graphics kit in a sub-folder with
// its own part models and its normal and specular maps.
#pragma once

// "@samples/tiles-repeat.png": RGB checks of MKDATA_TILES_CHECK pixels; the
// name makes it repeat both ways.
constexpr int MKDATA_TILES_SIDE = 16, MKDATA_TILES_CHECK = 4;
constexpr const char *MKDATA_TILES_TEXTURE = "@samples/tiles-repeat.png";

// "@samples/dust.png" with the side file "samples/dust.png.info", which
// holds MKDATA_DUST_INFO.
constexpr int MKDATA_DUST_SIDE = 32;
constexpr const char *MKDATA_DUST_TEXTURE = "@samples/dust.png";
constexpr const char *MKDATA_DUST_INFO = "[compress]\n";

// "@samples/cone.rk" and its lower-detail levels "samples/cone_lod5.rk.gz"
// (switching at 32 ft) and "samples/cone_lod6.rk" (64 ft): a cone of
// MKDATA_CONE_SIDES[level] sides, one triangle per side.
constexpr const char *MKDATA_CONE_MODEL = "@samples/cone.rk";
constexpr int MKDATA_CONE_SIDES[3] = {32, 12, 6};

// A red kit for the yz250f(2017) graphics set, all in "kits/": the texture,
// the six bike part models named by the kit's colour (only there, not beside
// the stock models) and the kit's normal and specular maps.
constexpr const char *MKDATA_KIT_TEXTURE = "@kits/yz250fv2014-red-2017.png";
constexpr const char *MKDATA_KIT_NORMAL_MAP = "@kits/yz250fv2014-red_norm.png";
constexpr const char *MKDATA_KIT_SPECULAR_MAP = "@kits/yz250fv2014-red_spec.png";
constexpr const char *MKDATA_KIT_FRAME_MODEL = "@kits/yz250fv2014_frame-red.rk";
constexpr int MKDATA_KIT_SIDE = 32;
constexpr unsigned char MKDATA_KIT_RGB[3] = {210, 30, 30};
