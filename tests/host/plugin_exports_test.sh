#!/usr/bin/env bash
# plugin_exports_test.sh <program> <nm>
# The plugin interface that nothing inside the program calls is reached by a
# game module or title plugin linked against the program: each name must be a
# defined, exported C symbol of the shipped program.
set -euo pipefail
program=$1 nm=$2

names=(
  # Motion tracking and blending, and the projection capture built on it.
  psx_motion_set_create psx_motion_invalidate psx_motion_begin psx_motion_track psx_motion_prepare
  psx_motion_apply psx_motion_blend_at psx_motion_identity
  psx_projection_create psx_projection_destroy psx_projection_capture_begin psx_projection_capture_end
  psx_projection_replay_begin psx_projection_replay_end psx_projection_stats
  # VR pose conversions and the mod-facing OpenXR entry points.
  vr_pose_to_view vr_pose_to_transform
  psx_mod_openxr_begin psx_mod_openxr_quad psx_mod_openxr_surface psx_mod_openxr_view psx_mod_openxr_input
  psx_mod_openxr_hands
  # Render passes, stereo and the frame trace.
  psx_mod_render_stereo psx_mod_render_capture_rgba_pair psx_mod_render_local_view psx_mod_render_view
  psx_mod_render_view_offset psx_mod_render_pass_frame psx_mod_run_guest_span psx_mod_set_render_pass_flip
  psx_mod_set_stereo_presentation psx_mod_stereo_set_budget_ms psx_mod_stereo_reset_budget
  psx_mod_frame_trace_stage_begin psx_mod_frame_trace_stage_end psx_mod_frame_trace_note
  # Widescreen setters of title plugins and the post-effect uniform override.
  psx_mod_set_native_wide_nclip_zero_sites psx_mod_set_native_wide_nclip_sites
  psx_mod_set_native_wide_nclip_previous_site psx_mod_set_native_wide_near_clip
  psx_mod_set_world_scene_predicate psx_mod_set_retained_scene_predicate psx_host_set_post_uniform
  # Hooks that generated code of a streamed 2D background calls.
  gpu_ws_bg2d_set_parent_links gpu_ws_bg2d_set_host_arena gpu_ws_bg2d_begin_view_layer gpu_ws_bg2d_end_view_layer
  gpu_ws_bg2d_get_view psx_ws_bg2d_stream_left psx_ws_qorv_bg_cols psx_ws_qorv_bg_startcol psx_ws_qorv_bg_startx
  psx_ws_qorv_bg_stream_left psx_ws_qorv_bg_stream_right psx_ws_qorv_bg_bufbase psx_ws_qorv_bg_undercap
  psx_ws_qorv_bg_stage_init
  # Ordering-table hooks of game-specific code.
  psx_nd_note_wood_batch_ot psx_nd_note_wood_batch_ot_tagged psx_nd_wood_batch_ot psx_nd_note_sibling_ot_hint
  psx_nd_sibling_ot_hint
  # Host setters and queries for mods, the frame hooks and the menu provider.
  mod_register_frame_hook psx_presentation_fast_forward psx_mod_allow_direct_shortcut psx_mod_read_local_pad_sticks
  psx_mod_set_controller_presentation_policy psx_mod_set_controller_source psx_mod_set_controller_source_connected
  psx_mod_set_pad_transform psx_mod_set_local_mouse_policy psx_mod_set_local_mouse_persistent_capture
  psx_mod_set_local_mouse_capture_across_transitions psx_mod_set_widescreen_hud_size psx_mod_set_native_vblank_rate
  psx_mod_set_frame_interpolation psx_mod_set_frame_interpolation_blend psx_mod_set_frame_interpolation_source
  psx_mod_set_immediate_selector psx_menu_set_provider psx_menu_set_disc_ops psx_menu_disc_ops
  recomp_ui_psx_menu_input
  # The launcher front end's name and panel table.
  launcher_backend_name launcher_panels_all
)

exports=$("$nm" -D --defined-only "$program" | awk '$2 ~ /^[TW]$/ {print $3}')
missing=0
for n in "${names[@]}"; do
  if ! grep -qx "$n" <<<"$exports"; then
    echo "not exported by $(basename "$program"): $n"
    missing=$((missing + 1))
  fi
done
echo "${#names[@]} names checked, $missing missing"
[ "$missing" -eq 0 ]
