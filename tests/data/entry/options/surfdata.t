Roughness length z0 (m) of the 13 land-use classes
(Wesely 1989 classes, with snow/ice and rainforest)
class                                        z0 (m)
-----------------------------------------------------------
 1 urban land                                          0.700
 2 agricultural land                                   0.100
 3 range land                                          0.100
 4 deciduous forest                                    1.000
 5 coniferous forest                                   1.000
 6 mixed forest                                        0.700
 7 water                                               0.001
 8 barren land (desert)                                0.010
 9 nonforested wetland                                 0.100
10 mixed agricultural and range land                   0.100
11 rocky open areas with low shrubs                    0.100
12 snow and ice                                        0.001
13 rainforest                                          1.000
