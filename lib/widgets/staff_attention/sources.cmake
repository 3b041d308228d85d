# Sources of the staff attention bell in the top bar, relative to lib/.
#
#   target_sources(app PRIVATE widgets/staff_attention/<file>.h widgets/staff_attention/<file>.cpp)

# What the bell decides (attention cases, unread, arrivals, what it shows):
# no widgets, so its tests link the data layer alone.
target_sources(app_data PRIVATE
  widgets/staff_attention/staff_attention_logic.h widgets/staff_attention/staff_attention_logic.cpp)

# The bell, its badge and its menu.
target_sources(app PRIVATE
  widgets/staff_attention/staff_attention_notifications.h widgets/staff_attention/staff_attention_notifications.cpp)
