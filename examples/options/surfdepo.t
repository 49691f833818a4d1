Surface resistances (s/m) of the dry-deposition scheme, per seasonal category and
land-use class. Classes 1-11 and all values after Wesely (1989), Atmos. Environ. 23,
1293-1304, Table 3; class 12 (snow and ice) and 13 (rainforest) added: snow and ice
with closed stomata and no cuticle or canopy path, ground resistances as for snow-
covered surfaces; rainforest with the midsummer values of deciduous forest.
9999 marks a path that does not exist (infinite resistance).
Rows: ri   minimum stomatal resistance
      rlu  cuticle resistance of leaves
      rac  in-canopy aerodynamic resistance
      rgsS ground resistance for SO2      rgsO ground resistance for O3
      rclS lower-canopy resistance for SO2 rclO lower-canopy resistance for O3
Layout: 8 columns of row name, then 13 fields of 8 columns (classes 1 to 13).
Classes: 1 urban, 2 agricultural, 3 range, 4 deciduous forest, 5 coniferous forest,
6 mixed forest incl. wetland, 7 water, 8 barren/desert, 9 nonforested wetland,
10 mixed agricultural and range, 11 rocky open with shrubs, 12 snow and ice, 13 rainforest
----------------------------------------------------------------------------------------------------
Seasonal category 1: Midsummer with lush vegetation
ri          9999      60     120      70     130     100    9999    9999      80     100     150    9999      70
rlu         9999    2000    2000    2000    2000    2000    9999    9999    2500    2000    4000    9999    2000
rac          100     200     100    2000    2000    2000       0       0     300     150     200       0    2000
rgsS         400     150     350     500     500     100       0    1000       0     220     400     100     500
rgsO         300     150     200     200     200     300    2000     400    1000     180     200    3500     200
rclS        9999    2000    2000    2000    2000    2000    9999    9999    2500    2000    4000    9999    2000
rclO        9999    1000    1000    1000    1000    1000    9999    9999    1000    1000    1000    9999    1000
Seasonal category 2: Autumn with unharvested cropland
ri          9999    9999    9999    9999     250     500    9999    9999    9999    9999    9999    9999      70
rlu         9999    9000    9000    9000    4000    8000    9999    9999    9000    9000    9000    9999    2000
rac          100     150     100    1500    2000    1700       0       0     200     120     140       0    2000
rgsS         400     200     350     500     500     100       0    1000       0     300     400     100     500
rgsO         300     150     200     200     200     300    2000     400     800     180     200    3500     200
rclS        9999    9000    9000    9000    2000    4000    9999    9999    9000    9000    9000    9999    2000
rclO        9999     400     400     400    1000     600    9999    9999     800     600     600    9999    1000
Seasonal category 3: Late autumn after frost, no snow
ri          9999    9999    9999    9999     250     500    9999    9999    9999    9999    9999    9999      70
rlu         9999    9999    9000    9000    4000    8000    9999    9999    9000    9000    9000    9999    2000
rac          100      10     100    1000    2000    1500       0       0     100      50     120       0    2000
rgsS         400     150     350     500     500     200       0    1000       0     200     400     100     500
rgsO         300     150     200     200     200     300    2000     400    1000     180     200    3500     200
rclS        9999    9999    9000    9000    3000    6000    9999    9999    9000    9000    9000    9999    2000
rclO        9999    1000     400     400    1000     600    9999    9999     800     600     600    9999    1000
Seasonal category 4: Winter, snow on ground and subfreezing
ri          9999    9999    9999    9999     400     800    9999    9999    9999    9999    9999    9999      70
rlu         9999    9999    9999    9999    6000    9000    9999    9999    9000    9000    9000    9999    2000
rac          100      10      10    1000    2000    1500       0       0      50      10      50       0    2000
rgsS         100     100     100     100     100     100       0    1000     100     100      50     100     500
rgsO         600    3500    3500    3500    3500    3500    2000     400    3500    3500    3500    3500     200
rclS        9999    9999    9999    9000     200     400    9999    9999    9000    9999    9000    9999    2000
rclO        9999    1000    1000     400    1500     600    9999    9999     800    1000     800    9999    1000
Seasonal category 5: Transitional spring with partially green short annuals
ri          9999     120     240     140     250     190    9999    9999     160     200     300    9999      70
rlu         9999    4000    4000    4000    2000    3000    9999    9999    4000    4000    8000    9999    2000
rac          100      50      80    1200    2000    1500       0       0     200      60     120       0    2000
rgsS         500     150     350     500     500     200       0    1000       0     250     400     100     500
rgsO         300     150     200     200     200     300    2000     400    1000     180     200    3500     200
rclS        9999    4000    4000    4000    2000    3000    9999    9999    4000    4000    8000    9999    2000
rclO        9999    1000     500     500    1500     700    9999    9999     600     800     800    9999    1000
