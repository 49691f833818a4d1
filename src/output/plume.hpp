// The steps of the plume statistics, for the plume-trajectory output and its tests.
#pragma once

#include <cstdint>

namespace zx::partio {

constexpr int ncluster = 5;
constexpr float deg2rad = 0.017453292f;

// Great-circle distance in km of two points given in radians (distance2) or degrees
// (distance); 0 for points closer than 3e-4 rad or 0.03 degrees in both coordinates.
float distance2(float rlat1, float rlon1, float rlat2, float rlon2);
float distance(float rlat1, float rlon1, float rlat2, float rlon2);

// Centre of n positions in degrees: the direction of their summed unit vectors.
void centerofmass(const float* xl, const float* yl, int n, float& xcenter, float& ycenter);

struct Clusters {
    float xclust[ncluster] = {}, yclust[ncluster] = {}, zclust[ncluster] = {};
    float fclust[ncluster] = {}, rmsclust[ncluster] = {};
    float rms = 0, zrms = 0;  // rms distance from the cluster centres (km), of the heights (m)
};

// k-means clustering of n >= ncluster positions (degrees; heights zl in m) into ncluster
// groups; nclust receives each position's cluster (1 .. ncluster). xl and yl are used in
// radians during the passes and given back in degrees.
void clustering(float* xl, float* yl, const float* zl, int n, int32_t* nclust, Clusters& cl);

}  // namespace zx::partio
