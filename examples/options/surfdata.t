Roughness length z0 (m) of the 13 land-use classes of the deposition scheme
Land-use classes of Wesely (1989); typical z0 of the published tables (Stull 1988, ch. 9);
water is replaced in the model by the Charnock relation z0 = 0.016 u*^2 / g.
class  name                                   z0 (m)
 1  Urban land                                        0.7000
 2  Agricultural land                                 0.1000
 3  Range land                                        0.1000
 4  Deciduous forest                                  1.0000
 5  Coniferous forest                                 1.0000
 6  Mixed forest including wetland                    0.7000
 7  Water, both salt and fresh                        0.0001
 8  Barren land, mostly desert                        0.0100
 9  Nonforested wetland                               0.0500
10  Mixed agricultural and range land                 0.1000
11  Rocky open areas, low-growing shrubs              0.1000
12  Snow and ice                                      0.0010
13  Rainforest                                        1.0000
