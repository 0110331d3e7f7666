# SPDX-License-Identifier: Apache-2.0
# bash completion for tsctl: verbs, the device's fields, and options.
_tsctl() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    local verbs="list status match show demo doctor capture watch events"
    local fields="dclick_enable lcd_state_set dclick_simulate_switch gloves_mode_switch calling_switch dclick_switch swipe_wakeup_switch gesture_sign_switch gesture_letter_switch gesture_switch gesture_switch_export interrupt_enable sensor_rx_tx get_touchpanel_id set_threshold set_index set_signature set_gesture_enable set_enrol set_enable set_mode get_attn get_threshold get_score get_index get_detection get_max_sig_length get_max_num_of_sigs get_gesture_enable get_signature get_coordinates get_gesture_points get_gesture_points_length get_match_score set_engine_enable set_detection_enable set_registration_enable set_registration_begin set_template_index set_template_valid clear_template get_detection_index get_detection_score get_registration_status get_template_size get_template_max_index get_template_detection get_template_valid get_trace_size read_trace_data read_template_data write_template_data"
    # The fields that take on and off, and those watch may call.
    local onoff="dclick_enable lcd_state_set dclick_simulate_switch gloves_mode_switch calling_switch dclick_switch swipe_wakeup_switch set_gesture_enable set_enrol set_enable set_engine_enable set_detection_enable set_registration_enable set_registration_begin set_template_valid"
    local readers="sensor_rx_tx get_touchpanel_id get_attn get_threshold get_score get_index get_detection get_max_sig_length get_max_num_of_sigs get_gesture_enable get_signature get_coordinates get_gesture_points get_gesture_points_length get_detection_index get_detection_score get_registration_status get_template_size get_template_max_index get_template_detection get_template_valid get_trace_size read_trace_data read_template_data"
    case $cur in
        --sim=*) COMPREPLY=($(compgen -P --sim= -W "23 28 41 none" -- "${cur#--sim=}")); return ;;
        --module=* | --output=*) COMPREPLY=($(compgen -P "${cur%%=*}=" -f -- "${cur#*=}")); return ;;
        --sim-dir=* | --replay=*) COMPREPLY=($(compgen -P "${cur%%=*}=" -d -- "${cur#*=}")); return ;;
    esac
    case $prev in
        --sim) COMPREPLY=($(compgen -W "23 28 41 none" -- "$cur")); return ;;
        --module | --output | --svg | --input | --play) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --matrix) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --sim-dir | --replay) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --interval | --count) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--module --sim --replay --sim-dir --output --json --svg --matrix --input --watch --play --no-read --force -y --yes --verify --interval --count -v --verbose -h --help -V --version" -- "$cur"))
        return
    fi
    # The words before this one, options and their values left out.
    local words=() i w
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        case $w in
            --module | --sim | --replay | --sim-dir | --output | --interval | --count | --svg | --matrix | --input | --play) ((i++)) ;;
            -*) ;;
            *) words+=("$w") ;;
        esac
    done
    if [[ ${#words[@]} -eq 0 ]]; then
        COMPREPLY=($(compgen -W "$verbs $fields" -- "$cur"))
    elif [[ ${words[0]} == events ]]; then
        COMPREPLY=($(compgen -W "$readers" -- "$cur"))
    elif [[ ${words[0]} == watch && ${#words[@]} -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$readers" -- "$cur"))
    elif [[ ${words[0]} == capture && ${#words[@]} -eq 1 ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    elif [[ ${words[0]} == write_template_data && ${#words[@]} -eq 1 ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    elif [[ ${#words[@]} -eq 1 && " $onoff " == *" ${words[0]} "* ]]; then
        COMPREPLY=($(compgen -W "on off 0 1" -- "$cur"))
    fi
}
complete -F _tsctl tsctl
