# Sources of the staff attention bell in the top bar, relative to lib/:
#
#   target_sources(app PRIVATE widgets/staff_attention/<file>.h widgets/staff_attention/<file>.cpp)
