# Sources of the feedback and reviews page, relative to lib/ (the inbox model
# it shows, models/feedback_inbox, is in the data layer: the attention bell
# reads it too).
# Widgets go to `app`; a pure model with no widget in it (Qt Core only) may go
# to `app_data` instead, so that its tests link the data layer alone:
#
#   target_sources(app PRIVATE screens/feedback/<file>.h screens/feedback/<file>.cpp)
#   target_sources(app_data PRIVATE screens/feedback/<model>.h screens/feedback/<model>.cpp)

# The conversation's messages as a list model.
target_sources(app_data PRIVATE
  screens/feedback/conversation_message_model.h screens/feedback/conversation_message_model.cpp)

# The page's decisions that need no widget (labels, times, links, widths).
target_sources(app PRIVATE
  screens/feedback/feedback_reviews_logic.h screens/feedback/feedback_reviews_logic.cpp)

# The page: header, overview, toolbar, inbox list, detail pane and thread.
target_sources(app PRIVATE
  screens/feedback/conversation_thread.h screens/feedback/conversation_thread.cpp
  screens/feedback/feedback_detail.h screens/feedback/feedback_detail.cpp
  screens/feedback/feedback_inbox_list.h screens/feedback/feedback_inbox_list.cpp
  screens/feedback/feedback_reviews_page.h screens/feedback/feedback_reviews_page.cpp
  screens/feedback/flow_layout.h screens/feedback/flow_layout.cpp)
