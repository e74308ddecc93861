! Reference option lines written with the Fortran edit descriptors of the option-line layout:
! tag a20, " = ", value in 10 columns, 4 blanks, "! " and the description. Each line of the
! output is "kind|value|line"; the C++ writers must give the same line byte for byte.
program optwriter_ref
 implicit none
 integer, parameter :: nr8 = 34, nr4 = 20
 real(kind=8) :: r8(nr8) = (/ 0.d0, 0.1d0, 0.05d0, -0.05d0, 0.0025d0, 0.75d0, 1.2d0, 42.d0, &
   1000.d0, 1234.5678d0, 0.001d0, 0.123456789d0, 9999.99999d0, 1.d4, 0.1000000001d0, 5.d-4, &
   2.d4, -1.5d5, 1.d0/3.d0, 2.d0/3.d0, 3.14159265358979d0, 10.d0, 9.99d0, 100.5d0, &
   -2.5d0, 1.d-10, 1.d100, 0.0999999d0, 123.456d0, 7.d0, 1.5d-3, -999.d0, 6.02d23, 0.099d0 /)
 real(kind=4) :: r4(nr4) = (/ 0., 0.1, 0.05, -0.05, 0.0025, 0.75, 1.2, 42., 1000., 1234.5678, &
   0.001, 0.123456789, 9999.9, 1.e4, 5.e-4, 5.e-5, 2.e4, 1./3., -2.5, 0.0999 /)
 ! values at the edges of the layouts: a rounding that carries into a new digit, the
 ! bounds of the fixed and scientific ranges, three-digit exponents, subnormals, -0
 integer, parameter :: ne8 = 20, ne4 = 10
 real(kind=8) :: e8(ne8) = (/ 9.9999999995d0, 9.99999999949d0, 99.999999995d0, 0.099999999999995d0, &
   0.0999999999999949d0, 9999.99999995d0, 9999.999999949d0, 0.00099999999d0, 0.0009999999999999d0, &
   0.0010000000000001d0, 0.12345678950d0, 0.9999999995d0, 1.d-100, 1.d300, -1.d-300, 9.9995d99, &
   -9999.9999999d0, 2.675d0, 0.0012345678901245d0, 1.00000000049d0 /)
 real(kind=4) :: e4(ne4) = (/ 9.999999, 0.09999999, 9.99e-5, 1.0001e-4, 99.99999, 9999.999, &
   -0.09999999, 0.099999994, 1.e30, -1.e-30 /)
 integer :: i
 do i=1,nr8
    call write_real8(r8(i), 'rval', 'a real value', .false.)
 enddo
 do i=1,nr4
    call write_real4(r4(i), 'rval', 'a real value', .false.)
 enddo
 do i=1,ne8
    call write_real8(e8(i), 'rval', 'a real value', .false.)
 enddo
 call write_real8(-0.d0, 'rval', 'a real value', .false.)
 call write_real8(tiny(1.d0)/1024.d0, 'rval', 'a real value', .false.)
 call write_real8(-tiny(1.d0)/1024.d0, 'rval', 'a real value', .false.)
 call write_real8(tiny(1.d0), 'rval', 'a real value', .false.)
 call write_real8(huge(1.d0), 'rval', 'a real value', .false.)
 do i=1,ne4
    call write_real4(e4(i), 'rval', 'a real value', .false.)
 enddo
 call write_real4(-0., 'rval', 'a real value', .false.)
 call write_real4(tiny(1.)/1024., 'rval', 'a real value', .false.)
 call write_real4(huge(1.), 'rval', 'a real value', .false.)
 call write_real8(1.d0, 'rval', 'exp form', .true.)
 call write_real8(1234.d0, 'rval', 'exp form', .true.)
 call write_real4(1.0, 'rval', 'exp form', .true.)
 call write_time8(5400.d0)
 call write_time8(100000.d0)
 call write_time8(86400.d0)
 call write_time8(0.d0)
 call write_time8(59.d0)
 call write_time8(3599999.d0)
 write(*,"(a,'|',a)") 'int|0', trim(line_int(0))
 write(*,"(a,'|',a)") 'int|-1', trim(line_int(-1))
 write(*,"(a,'|',a)") 'int|1234567890', trim(line_int(1234567890))
 write(*,"(a,'|',a)") 'int|-123456789', trim(line_int(-123456789))
 write(*,"(a,'|',a)") 'logical|T', trim(line_logical(.true.))
 write(*,"(a,'|',a)") 'logical|F', trim(line_logical(.false.))
 write(*,"(a,'|',a)") 'string|au', trim(line_string('au'))
 write(*,"(a,'|',a)") 'string|0123456789', trim(line_string('0123456789'))
 write(*,"(a,'|',a)") 'string|01234567890', trim(line_string('01234567890'))
 write(*,"(a,'|',a)") 'string|012345678901', trim(line_string('012345678901'))
 write(*,"(a,'|',a)") 'string|', trim(line_string(''))
 write(*,"(a,'|',a)") 'tag|a_tag_of_25_characters', trim(line_tag('a_tag_of_25_characters_xx'))
contains
 subroutine write_real8(rval,name,descript,exp)
  real(kind=8), intent(in) :: rval
  character(len=*), intent(in) :: name, descript
  logical, intent(in) :: exp
  character(len=16) :: tmpstr
  integer :: nlen
  character(len=200) :: line
  if (exp .or. (abs(rval) < 1.d-3 .and. abs(rval) > tiny(rval)) .or. abs(rval) >= 1.d4) then
     write(line,"(a20,' = ',1x,es10.3,4x,'! ',a)") name, rval, descript
  else
     if (abs(rval) <= 0.1d0) then
        write(tmpstr,"(f16.13)") rval
     else
        write(tmpstr,"(g16.9)") rval
     endif
     call strip_zeros(tmpstr, abs(rval))
     tmpstr = adjustl(tmpstr)
     nlen = len_trim(tmpstr)
     if (nlen <= 10) then
        write(line,"(a20,' = ',1x,a10,4x,'! ',a)") name, adjustr(tmpstr(1:10)), descript
     else
        write(line,"(a20,' = ',1x,a,2x,'! ',a)") name, trim(tmpstr), descript
     endif
  endif
  write(*,"(a,es24.16e3,a,l1,'|',a)") 'real8|', rval, '|', exp, trim(line)
 end subroutine write_real8
 subroutine write_real4(rval,name,descript,exp)
  real(kind=4), intent(in) :: rval
  character(len=*), intent(in) :: name, descript
  logical, intent(in) :: exp
  character(len=16) :: tmpstr
  character(len=200) :: line
  if (exp .or. (abs(rval) < 1.e-4 .and. abs(rval) > tiny(rval)) .or. abs(rval) >= 1.e4) then
     write(line,"(a20,' = ',1x,es10.3,4x,'! ',a)") name, rval, descript
  else
     if (abs(rval) < 0.1) then
        write(tmpstr,"(f10.7)") rval
     else
        write(tmpstr,"(g14.7)") rval
     endif
     call strip_zeros(tmpstr, abs(real(rval,kind=8)))
     tmpstr = adjustl(tmpstr)
     write(line,"(a20,' = ',1x,a10,4x,'! ',a)") name, adjustr(tmpstr(1:10)), descript
  endif
  write(*,"(a,es16.8e3,a,l1,'|',a)") 'real4|', rval, '|', exp, trim(line)
 end subroutine write_real4
 subroutine write_time8(rval)
  real(kind=8), intent(in) :: rval
  real(kind=8) :: r
  integer :: hours, minutes
  character(len=200) :: line
  hours = int(rval/3600.d0)
  r = rval
  if (hours > 0) r = r - hours*3600.d0
  minutes = int(r/60.d0)
  write(line,"(a20,' = ',5x,i3.3,':',i2.2,4x,'! ',a)") 'dtwallmax', hours, minutes, 'wall time'
  write(*,"(a,es24.16e3,'|',a)") 'time8|', rval, trim(line)
 end subroutine write_time8
 subroutine strip_zeros(s, absval)
  character(len=*), intent(inout) :: s
  real(kind=8), intent(in) :: absval
  integer :: idot, i, k
  if (index(s,'E') > 0 .or. index(s,'+') > 0) return
  idot = index(s,'.',back=.true.)
  if (idot == 0) return
  k = 0
  if (absval < 10.d0) k = 3
  i = len_trim(s)
  do while (i > idot + k)
     if (s(i:i) /= '0') exit
     s(i:i) = ' '
     i = i - 1
  enddo
 end subroutine strip_zeros
 function line_int(ival) result(line)
  integer, intent(in) :: ival
  character(len=200) :: line
  write(line,"(a20,' = ',1x,i10,4x,'! ',a)") 'ival', ival, 'an integer'
 end function line_int
 function line_logical(l) result(line)
  logical, intent(in) :: l
  character(len=200) :: line
  write(line,"(a20,' = ',1x,l10,4x,'! ',a)") 'lval', l, 'a logical'
 end function line_logical
 function line_string(s) result(line)
  character(len=*), intent(in) :: s
  character(len=200) :: line
  if (len_trim(s) <= 10) then
     write(line,"(a20,' = ',1x,a10,4x,'! ',a)") 'sval', adjustr(s(1:min(len(s),10))//repeat(' ',10-min(len(s),10))), 'a string'
  else
     write(line,"(a20,' = ',1x,a,3x,'! ',a)") 'sval', trim(s), 'a string'
  endif
 end function line_string
 function line_tag(name) result(line)
  character(len=*), intent(in) :: name
  character(len=200) :: line
  write(line,"(a20,' = ',1x,i10,4x,'! ',a)") name, 1, 'long tag'
 end function line_tag
end program optwriter_ref
